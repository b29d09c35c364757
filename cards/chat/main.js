/***MetaData***
{
  "name": "chat",
  "author": "qqo",
  "caption": "Talk with everybody on the server",
  "icon": "",
  "group": false,
  "autorun": true
}
***MetaData***/

// The chat card: what is typed on its tab of the chat box goes to every client on the server,
// and its board shows the messages received, each with its sender's name.
var ChatLog = (function () {
  var MAX_LINES = 100;
  var lines = [];

  var board = Card.board || new UI.Board();
  board.set({
    width: 220,
    height: 200,
    min_width: 160,
    min_height: 80,
    docking: UI.DOCKING_BOTTOM,
    left: 12,
    bottom: 12
  });
  var list = new UI.List({
    docking: UI.DOCKING_TOP | UI.DOCKING_BOTTOM | UI.DOCKING_LEFT | UI.DOCKING_RIGHT,
    top: 10, left: 10, right: 10, bottom: 10
  });
  board.add(list);
  Card.board = board;

  function show(text, color) {
    var label = new UI.Label({
      docking: UI.DOCKING_LEFT | UI.DOCKING_RIGHT,
      left: 0, right: 14, top: 12,
      bgcolor: "#00000000",
      color: color || "#FFFFFF",
      text: text
    });
    list.add(label);
    lines.push({ text: text, label: label });
    while (lines.length > MAX_LINES) list.removeItem(lines.shift().label);
    list.scrollToEnd();
  }

  function parse(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  function senderName(info) {
    var player = info && info.id !== undefined ? Player.getFromId(info.id) : undefined;
    var name = player ? player.name() : "";
    return name !== "" ? name : "???";
  }

  Network._onReceiveJSON = function (info, json) {
    var message = parse(json);
    if (!message || message.type !== "chat" || typeof message.text !== "string") return;
    show(senderName(parse(info)) + ": " + message.text);
  };

  InputBox.onEnter = function (text) {
    Network._sendJSONAll(JSON.stringify({ type: "chat", text: text }));
  };

  Player.onLogin = function (player) {
    show("* " + player.name() + " joined", "#A0E0FF");
  };
  Player.onLogout = function (player) {
    show("* " + player.name() + " left", "#A0E0FF");
  };

  return {
    // The text of the last line shown, or undefined.
    last: function () { return lines.length ? lines[lines.length - 1].text : undefined; },
    count: function () { return lines.length; }
  };
})();
