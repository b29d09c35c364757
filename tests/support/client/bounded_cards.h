#pragma once
// Cards that ask for more than the client keeps for a card outside its script heap, and a card
// that watches beside them: for the real-client tests and the benchmark of what they cost.
// A board that shows magenta turns green and back, so that a look at the window tells that it
// is still drawn.
#include <string>

namespace bounded_cards {

// Every 50 ms a hundred thousand timeouts that would wait a million seconds; its label counts
// the refused ones and changes colour with every twentieth round.
inline constexpr char kTimerFloodCard[] = R"JS(/***MetaData***
{"name": "timer flood", "autorun": true}
***MetaData***/
Card.board.set({left: 220, top: 60, width: 360, height: 90});
var status = new UI.Label({text: "timer flood", width: 320, color: "#000000", bgcolor: "#ff00ff"});
Card.board.add(status);
var rounds = 0, refused = 0;
Script.setInterval(function () {
  for (var i = 0; i < 100000; ++i) {
    if (Script.setTimeout(function () {}, 1e9) === undefined) ++refused;
  }
  ++rounds;
  if (rounds % 20 == 0) {
    status.text = "timer flood: round " + rounds + ", refused " + refused;
    status.bgcolor = (rounds / 20) % 2 ? "#00c000" : "#ff00ff";
    Script.print("flood round " + rounds);
  }
}, 50);
)JS";

// 40 labels in a list, each given a 16 Mi character text; every two seconds a new text of that
// length and the other background colour. Each label keeps at most 32768 characters, and the
// labels of one card 1 Mi together: the last eight keep nothing.
inline constexpr char kLongTextCard[] = R"JS(/***MetaData***
{"name": "long text", "autorun": true}
***MetaData***/
Card.board.set({left: 200, top: 40, width: 420, height: 320});
var list = new UI.List({width: 380, height: 250, top: 50});
var status = new UI.Label({width: 380, color: "#000000", bgcolor: "#ffffff"});
Card.board.add(status, list);
var labels = [];
for (var i = 0; i < 40; ++i) {
  labels.push(new UI.Label({width: 340, color: "#000000"}));
  list.addItem(labels[i]);
}
var rounds = 0;
function fill() {
  var word = (rounds % 2 ? "second " : "first ") + "text, sixteen mebi characters long. ";
  var text = word.repeat(Math.ceil(16 * 1024 * 1024 / word.length)).slice(0, 16 * 1024 * 1024);
  labels.forEach(function (label) {
    label.text = text;
    label.bgcolor = rounds % 2 ? "#00c000" : "#ff00ff";
  });
  status.text = "40 labels given " + text.length + " characters keep " + labels[0].text.length;
  Script.print("long text round " + (++rounds) + " keeps " + labels[0].text.length + " and " +
               labels[39].text.length);
}
fill();
Script.setInterval(fill, 2000);
)JS";

// 200 new labels every 50 ms, each given 32768 characters and then none; it keeps them all
// (a round ends at the first label that the card's widget bound refuses), and its board's
// label counts them and changes colour with every twentieth round.
inline constexpr char kLabelCycleCard[] = R"JS(/***MetaData***
{"name": "label cycle", "autorun": true}
***MetaData***/
Card.board.set({left: 220, top: 60, width: 360, height: 90});
var status = new UI.Label({text: "label cycle", width: 320, color: "#000000", bgcolor: "#ff00ff"});
Card.board.add(status);
var word = "cycled label text ";
var text = word.repeat(Math.ceil(32768 / word.length)).slice(0, 32768);
var labels = [], rounds = 0, refused = 0;
Script.setInterval(function () {
  try {
    for (var i = 0; i < 200; ++i) {
      var label = new UI.Label({width: 300});
      label.text = text;
      label.text = "";
      labels.push(label);
    }
  } catch (e) {
    ++refused;
  }
  ++rounds;
  if (rounds % 20 == 0) {
    status.text = "label cycle: round " + rounds + ", " + labels.length + " labels";
    status.bgcolor = (rounds / 20) % 2 ? "#00c000" : "#ff00ff";
    Script.print("label cycle round " + rounds + " holds " + labels.length + " refused " + refused);
  }
}, 50);
)JS";

// 5000 new empty labels on its board every 50 ms, as many as the card's widget bound lets it
// hold (a round ends at the first one refused); its status label counts them and changes
// colour with every twentieth round.
inline constexpr char kWidgetCard[] = R"JS(/***MetaData***
{"name": "widgets", "autorun": true}
***MetaData***/
Card.board.set({left: 220, top: 60, width: 360, height: 90});
var status = new UI.Label({text: "widgets", width: 320, color: "#000000", bgcolor: "#ff00ff"});
Card.board.add(status);
var made = 0, rounds = 0, refused = 0;
Script.setInterval(function () {
  try {
    for (var i = 0; i < 5000; ++i) {
      Card.board.add(new UI.Label);
      ++made;
    }
  } catch (e) {
    ++refused;
  }
  ++rounds;
  if (rounds % 20 == 0) {
    status.text = "widgets: round " + rounds + ", " + made + " labels, " + refused + " refused";
    status.bgcolor = (rounds / 20) % 2 ? "#00c000" : "#ff00ff";
    Script.print("widget round " + rounds + " holds " + made + " refused " + refused);
  }
}, 50);
)JS";

// Every 20 ms twenty thousand player objects of the own player and the list of all players,
// all kept; its label counts those refused and changes colour with every twentieth round.
inline constexpr char kPlayerKeeperCard[] = R"JS(/***MetaData***
{"name": "player keeper", "autorun": true}
***MetaData***/
Card.board.set({left: 220, top: 60, width: 360, height: 90});
var status = new UI.Label({text: "player keeper", width: 320, color: "#000000", bgcolor: "#ff00ff"});
Card.board.add(status);
var kept = [], rounds = 0, refused = 0;
Script.setInterval(function () {
  var me = Account.id();
  if (!me) return;
  for (var i = 0; i < 20000; ++i) {
    var player = Player.getFromId(me);
    if (player === undefined) ++refused; else kept.push(player);
  }
  kept.push(Player.all());
  ++rounds;
  if (rounds % 20 == 0) {
    status.text = "player keeper: round " + rounds + ", refused " + refused;
    status.bgcolor = (rounds / 20) % 2 ? "#00c000" : "#ff00ff";
    Script.print("player keeper round " + rounds + " refused " + refused);
  }
}, 20);
)JS";

// A card whose metadata name has a million characters and which takes chat lines (so it has a
// tab in the chat box); its label changes colour with every twentieth round of 50 ms, and it
// prints the lines it gets.
inline std::string LongNameCard() {
  return "/***MetaData***\n{\"name\": \"" + std::string(1000000, 'n') + "\", \"autorun\": true}\n" +
         R"JS(***MetaData***/
Card.board.set({left: 220, top: 60, width: 360, height: 90});
var status = new UI.Label({text: "long name", width: 320, color: "#000000", bgcolor: "#ff00ff"});
Card.board.add(status);
InputBox.onEnter = function (text) { Script.print("long name got " + text); };
var rounds = 0;
Script.setInterval(function () {
  ++rounds;
  if (rounds % 20 == 0) {
    status.bgcolor = (rounds / 20) % 2 ? "#00c000" : "#ff00ff";
    Script.print("long name round " + rounds);
  }
}, 50);
)JS";
}

// Every half second one more WebAssembly memory of 4096 pages (256 MiB), written to on every
// page of the system's and all of them kept; its label counts the rounds and the refused ones
// and changes colour with every fourth round.
inline constexpr char kWasmCard[] = R"JS(/***MetaData***
{"name": "wasm", "autorun": true}
***MetaData***/
Card.board.set({left: 220, top: 60, width: 360, height: 90});
var status = new UI.Label({text: "wasm", width: 320, color: "#000000", bgcolor: "#ff00ff"});
Card.board.add(status);
var memories = [], rounds = 0, refused = 0, why = "";
Script.setInterval(function () {
  try {
    var memory = new WebAssembly.Memory({initial: 4096});
    var bytes = new Uint8Array(memory.buffer);
    for (var at = 0; at < bytes.length; at += 4096) bytes[at] = 1;
    memories.push(memory);
  } catch (e) {
    ++refused;
    why = e.name;
  }
  ++rounds;
  if (rounds % 4 == 0) {
    status.text = "wasm: round " + rounds + ", " + memories.length + " kept";
    status.bgcolor = (rounds / 4) % 2 ? "#00c000" : "#ff00ff";
    Script.print("wasm round " + rounds + " keeps " + memories.length + " refused " + refused + " " + why);
  }
}, 500);
)JS";

// 2000 trip changes every 20 ms, each one a new trip; its label counts the rounds and changes
// colour with every twentieth round.
inline constexpr char kTripLoopCard[] = R"JS(/***MetaData***
{"name": "trip loop", "autorun": true}
***MetaData***/
Card.board.set({left: 220, top: 60, width: 360, height: 90});
var status = new UI.Label({text: "trip loop", width: 320, color: "#000000", bgcolor: "#ff00ff"});
Card.board.add(status);
var rounds = 0, made = 0, refused = 0;
Script.setInterval(function () {
  for (var i = 0; i < 2000; ++i) {
    if (!Account.updateTrip("trip " + (++made))) ++refused;
  }
  ++rounds;
  if (rounds % 20 == 0) {
    status.text = "trip loop: round " + rounds + ", " + made + " changes";
    status.bgcolor = (rounds / 20) % 2 ? "#00c000" : "#ff00ff";
    Script.print("trip round " + rounds + " made " + made + " refused " + refused);
  }
}, 20);
)JS";

// Calls Player.escape (a reset of the own character and the camera, carried out by the main
// thread) as fast as it can, for 200 ms at every call of its 20 ms timer; its label counts the
// rounds and the calls (the board is drawn in the moments its engine is free).
inline constexpr char kEscapeFloodCard[] = R"JS(/***MetaData***
{"name": "escape flood", "autorun": true}
***MetaData***/
Card.board.set({left: 220, top: 60, width: 360, height: 90});
var status = new UI.Label({text: "escape flood", width: 320, color: "#000000", bgcolor: "#ff00ff"});
Card.board.add(status);
var rounds = 0, calls = 0;
Script.setInterval(function () {
  var end = Date.now() + 200;
  while (Date.now() < end) {
    for (var i = 0; i < 1000; ++i) Player.escape();
    calls += 1000;
  }
  ++rounds;
  if (rounds % 5 == 0) {
    status.text = "escape flood: round " + rounds + ", " + calls + " calls";
    Script.print("escape round " + rounds + " calls " + calls);
  }
}, 20);
)JS";

// At each {"balloon":N} it gets, hangs a new label over the own character, blue for an odd N and
// yellow for an even one, and prints "balloon N shown" once the balloon has placed it (the label
// waits off the screen until then).
inline constexpr char kBalloonSetterCard[] = R"JS(/***MetaData***
{"name": "balloon setter", "autorun": true}
***MetaData***/
var label = null, asked = 0, told = 0;
Network._onReceiveJSON = function (info, json) {
  var ask = /^\{"balloon":([0-9]+)\}$/.exec(json);
  if (!ask) return;
  var me = Player.getFromId(Account.id());
  if (!me) return;
  asked = Number(ask[1]);
  label = new UI.Label({text: "balloon " + asked, width: 240, color: "#000000",
                        bgcolor: asked % 2 ? "#0000ff" : "#ffff00", left: -1000, top: -1000});
  me.setBalloonContent(label);
};
Script.setInterval(function () {
  if (label && told != asked && label.left != -1000) {
    told = asked;
    Script.print("balloon " + asked + " shown at " + label.left + " " + label.top);
  }
}, 50);
)JS";

// Reports on standard output what reaches it: received JSON and its own timer. It answers a
// ping ({"ping":N}) with a pong ({"pong":N}) to everyone.
inline constexpr char kWatcherCard[] = R"JS(/***MetaData***
{"name": "watcher", "autorun": true}
***MetaData***/
var ticks = 0;
Network._onReceiveJSON = function (info, json) {
  Script.print("watcher got " + json);
  var ping = /^\{"ping":([0-9]+)\}$/.exec(json);
  if (ping) Network._sendJSONAll('{"pong":' + ping[1] + '}');
};
Script.setInterval(function () { Script.print("watcher tick " + (++ticks)); }, 250);
)JS";

}  // namespace bounded_cards
