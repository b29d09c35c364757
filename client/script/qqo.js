// qqo.js: the script side of the client's widgets, run in every card before the card's own
// scripts. The client gives each card native widget constructors (UI._Board, UI._Button,
// UI._Label, UI._List, UI._Group); this script makes the classes that cards use from them:
//
//   new UI.Board(options)   a movable, resizable panel (every card's Card.board is one)
//   new UI.Button(options)  a skinned rectangle
//   new UI.Label(options)   text that wraps to its width; calls onclick when clicked
//   new UI.List(options)    a scrollable stack of items
//   new UI.Group(options)   an invisible container
//
// options is an optional object whose members are assigned to the new widget (width, height,
// top, left, bottom, right, docking, visible, onclick, text, color, bgcolor, ...); its member
// children (an array of widgets) is added with addChild, items (a list's widgets) with addItem.
// Every widget also gets:
//   widget.set(options)     the same assignments later; returns the widget
//   widget.add(a, b, ...)   addChild of each argument; returns the widget
// and a list:
//   list.add(a, b, ...)     addItem of each argument; returns the list
//   list.scrollToEnd()      shows its last items at the next update
(function (global) {
  "use strict";
  var UI = global.UI;
  if (!UI || typeof UI !== "object") return;

  // The largest scroll position a script can ask for; the list stops at its own end.
  var SCROLL_END = 2147483647;

  function configure(widget, options) {
    if (options === undefined || options === null) return widget;
    Object.keys(Object(options)).forEach(function (key) {
      var value = options[key];
      if (key === "children" && Array.isArray(value)) {
        value.forEach(function (child) { widget.addChild(child); });
      } else if (key === "items" && Array.isArray(value) && typeof widget.addItem === "function") {
        value.forEach(function (item) { widget.addItem(item); });
      } else {
        widget[key] = value;
      }
    });
    return widget;
  }

  function defineClass(name) {
    var Native = UI["_" + name];
    if (typeof Native !== "function") return;
    var proto = Native.prototype;
    proto.set = function (options) { return configure(this, options); };
    if (name === "List") {
      proto.add = function () {
        for (var i = 0; i < arguments.length; ++i) this.addItem(arguments[i]);
        return this;
      };
      proto.scrollToEnd = function () {
        this.scroll_y = SCROLL_END;
        return this;
      };
    } else {
      proto.add = function () {
        for (var i = 0; i < arguments.length; ++i) this.addChild(arguments[i]);
        return this;
      };
    }
    // Called with new, the class returns the native widget it made, so `new UI.Board()` is a
    // real widget object and `instanceof UI.Board` holds.
    var Widget = function (options) {
      return configure(new Native(), options);
    };
    Widget.prototype = proto;
    UI[name] = Widget;
  }

  ["Board", "Button", "Label", "List", "Group"].forEach(defineClass);
})(this);
