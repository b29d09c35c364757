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
//
// A line shows at most MAX_CHARS characters of its text (then "…"), so a peer's long texts
// keep the board's memory and its per-frame layout small. The board is glass that lightens
// whatever lies behind it, so the lines sit on a dark panel of their own that keeps light text
// readable over a bright world as over a dark one.
var ChatLog = (function () {
  var MAX_LINES = 100;
  var MAX_CHARS = 300;
  var TEXT_COLOR = "#FFFFFF";
  var EVENT_COLOR = "#A0E0FF";  // logins and logouts
  var PANEL_COLOR = "#141C28C8";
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
  var ALL_SIDES = UI.DOCKING_TOP | UI.DOCKING_BOTTOM | UI.DOCKING_LEFT | UI.DOCKING_RIGHT;
  var panel = new UI.Label({
    docking: ALL_SIDES,
    top: 10, left: 10, right: 10, bottom: 10,
    bgcolor: PANEL_COLOR,
    text: ""
  });
  var list = new UI.List({
    docking: ALL_SIDES,
    top: 10, left: 10, right: 10, bottom: 10
  });
  board.add(panel);
  board.add(list);
  Card.board = board;

  // The text cut to MAX_CHARS characters, never between the halves of a surrogate pair.
  function cut(text) {
    if (text.length <= MAX_CHARS) return text;
    var end = MAX_CHARS;
    var last = text.charCodeAt(end - 1);
    if (last >= 0xD800 && last <= 0xDBFF) --end;
    return text.slice(0, end) + "\u2026";
  }

  function show(text, color) {
    text = cut(text);
    var label = new UI.Label({
      docking: UI.DOCKING_LEFT | UI.DOCKING_RIGHT,
      left: 4, right: 14, top: 12,
      bgcolor: "#00000000",
      color: color || TEXT_COLOR,
      text: text
    });
    list.add(label);
    // Only the labels are kept: a cut string may still hold the whole text it was cut from.
    lines.push(label);
    while (lines.length > MAX_LINES) list.removeItem(lines.shift());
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
    show("* " + player.name() + " joined", EVENT_COLOR);
  };
  Player.onLogout = function (player) {
    show("* " + player.name() + " left", EVENT_COLOR);
  };

  return {
    // The text of the last line shown, or undefined.
    last: function () { return lines.length ? lines[lines.length - 1].text : undefined; },
    count: function () { return lines.length; }
  };
})();
