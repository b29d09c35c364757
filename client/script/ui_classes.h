#pragma once
// The widget constructors that scripts see on the UI object: UI._Button, UI._Board, UI._Label,
// UI._List and UI._Group. Each makes a new native widget owned by the object it returns; the
// widget is released when the engine collects the object.
#include <v8.h>

#include <cstddef>

class ScriptEnvironment;

namespace ui_classes {

// The most widgets that the scripts of one environment may hold at once (a card's board
// included); past it a widget constructor throws a RangeError and makes nothing, with one Error
// line (widget_binding::SetWidgetLimit). Every widget in a card's board is walked by every
// frame (input, layout, drawing): a card holding 4096 empty labels added some 2.8 ms of main
// thread time to a frame (bench/busy_card), at this bound it is some 0.7 ms. Outside the heap
// an empty widget keeps about 1 KiB, 1 MiB at the bound (the texts have a budget of their own).
inline constexpr size_t kMaxWidgets = 1024;

// Adds the class members of one widget class to its instance template.
using MemberInstaller = void (*)(v8::Isolate*, v8::Local<v8::ObjectTemplate>);

// Makes the UI object (one internal field holding `owner`, the card that the widgets belong
// to) with its five read-only constructors, bounds the environment's widgets to kMaxWidgets, sets it as the global UI (replacing any UI there
// was), then adds the docking constants UI.DOCKING_LEFT, _TOP, _BOTTOM and _RIGHT, in this order.
void InstallUIClasses(ScriptEnvironment& environment, void* owner);

// Makes a widget class: a function template of the constructor with the class name, an
// instance template with one internal field and the class's members, set read-only on the UI
// template as "_" + class name.
void RegisterWidgetClass(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> ui_template,
                         const char* class_name, v8::FunctionCallback constructor,
                         MemberInstaller members);

}  // namespace ui_classes
