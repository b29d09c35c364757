#pragma once
// A card whose received-JSON handler works for 3 s and then sends one text, which the server
// relays back to it, so that it is busy in its handler from the moment it is online to the end
// of the run; and the shipped chat card with a probe that prints what its board shows after each
// text. For the real-client tests and the world benchmark.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace slow_handler_card {

// Starts itself once it can send ({"slow":0}); every {"slow":N} that comes back takes 3 s of its
// handler, which then sends {"slow":N+1}. It prints "slow start N" and "slow end N" around each
// call; other texts it leaves at once.
inline constexpr char kCard[] = R"JS(/***MetaData***
{"name": "slow", "autorun": true}
***MetaData***/
Card.board.add(new UI.Label({text: "slow handler", width: 120, height: 20, bgcolor: "#ff00ff"}));
var starter = Script.setInterval(function () {
  if (Network._sendJSONAll('{"slow":0}')) Script.clearInterval(starter);
}, 500);
Network._onReceiveJSON = function (info, json) {
  var slow = /^\{"slow":([0-9]+)\}$/.exec(json);
  if (!slow) return;
  var n = Number(slow[1]);
  Script.print("slow start " + n);
  var end = Date.now() + 3000;
  while (Date.now() < end) {}
  Script.print("slow end " + n);
  Network._sendJSONAll('{"slow":' + (n + 1) + '}');
};
)JS";

// The chat card of the runnable tree (`run_dir`/cards/chat/main.js), its handler wrapped so that
// it prints "chat shows <the board's last line>" after every text it got.
inline std::string ChatCardWithProbe(const std::filesystem::path& run_dir) {
  std::ifstream in(run_dir / "cards" / "chat" / "main.js", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text + R"JS(
(function () {
  var shown = Network._onReceiveJSON;
  Network._onReceiveJSON = function (info, json) {
    shown(info, json);
    Script.print("chat shows " + ChatLog.last());
  };
})();
)JS";
}

}  // namespace slow_handler_card
