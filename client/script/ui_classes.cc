/*
 * Builds the script-visible UI object and its widget classes inside the environment's context.
 * InstallUIClasses sets the widget bound first. It then makes a UI template with one internal
 * field and registers each widget class on it through RegisterWidgetClass. It instantiates the
 * template with the owner in that field and sets the result as the global UI. Only then does it
 * add the docking constants under UI. Every class's constructor is Construct instantiated for its
 * widget type, which binds a fresh native widget to the object that new made.
 */
#include "client/script/ui_classes.h"

#include <memory>
#include <string>

#include "client/script/script_api.h"
#include "client/script/script_environment.h"
#include "client/ui/ui_board.h"
#include "client/ui/ui_button.h"
#include "client/ui/ui_group.h"
#include "client/ui/ui_label.h"
#include "client/ui/ui_list.h"
#include "client/ui/widget_binding.h"
#include "client/v8_text.h"

namespace ui_classes {
namespace {

// The constructor of every widget class. Arguments are ignored: the widget starts with its
// class's initial values. Called without new, it makes nothing and throws a type error.
template <class Widget>
void Construct(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> self = args.This();
  // An object without the internal field, or whose field already holds an external, is refused
  // with a TypeError, so Construct never binds over a field that is already set.
  if (!args.IsConstructCall() || self->InternalFieldCount() < 1 ||
      self->GetInternalField(0)->IsExternal()) {
    isolate->ThrowException(
        v8::Exception::TypeError(v8_text::Name(isolate, "a widget constructor must be called with new")));
    return;
  }
  // When Bind refuses, as at the bound set by SetWidgetLimit, the script gets a RangeError instead
  // of an object.
  if (!widget_binding::Bind(isolate, self, std::make_shared<Widget>())) {
    isolate->ThrowException(v8::Exception::RangeError(
        v8_text::Name(isolate, "no more widgets: a card may hold " + std::to_string(kMaxWidgets))));
    return;
  }
  args.GetReturnValue().Set(self);
}

}  // namespace

void RegisterWidgetClass(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> ui_template,
                         const char* class_name, v8::FunctionCallback constructor,
                         MemberInstaller members) {
  v8::Local<v8::FunctionTemplate> widget_class = v8::FunctionTemplate::New(isolate, constructor);
  widget_class->SetClassName(v8_text::Name(isolate, class_name));
  v8::Local<v8::ObjectTemplate> instance = widget_class->InstanceTemplate();
  // The one field that Construct checks and Bind fills for each widget object.
  instance->SetInternalFieldCount(1);
  members(isolate, instance);
  widget_binding::RegisterClass(isolate, widget_class);
  // The class is stored under its name with a leading underscore, so Button becomes UI._Button,
  // and ReadOnly keeps a script from assigning over it.
  ui_template->Set(v8_text::Name(isolate, std::string("_") + class_name), widget_class, v8::ReadOnly);
}

void InstallUIClasses(ScriptEnvironment& environment, void* owner) {
  // The bound is set before any constructor is reachable from script, so no widget is ever made
  // without it.
  widget_binding::SetWidgetLimit(environment.isolate(), kMaxWidgets, environment.owner());
  environment.RunInContext([&](v8::Local<v8::Context> context) {
    v8::Isolate* isolate = context->GetIsolate();
    v8::Local<v8::ObjectTemplate> ui_template = v8::ObjectTemplate::New(isolate);
    ui_template->SetInternalFieldCount(1);
    RegisterWidgetClass(isolate, ui_template, "Button", Construct<UIButton>,
                        UIBase::RegisterMembers);
    RegisterWidgetClass(isolate, ui_template, "Board", Construct<UIBoard>,
                        UIBoard::RegisterMembers);
    RegisterWidgetClass(isolate, ui_template, "Label", Construct<UILabel>,
                        UILabel::RegisterMembers);
    RegisterWidgetClass(isolate, ui_template, "List", Construct<UIList>, UIList::RegisterMembers);
    RegisterWidgetClass(isolate, ui_template, "Group", Construct<UIGroup>, UIBase::RegisterMembers);
    v8::Local<v8::Object> ui;
    // If the instance cannot be made, no global UI is set.
    if (!ui_template->NewInstance(context).ToLocal(&ui)) return;
    ui->SetInternalField(0, v8::External::New(isolate, owner));
    // Set replaces any UI already on the global object; whether it succeeded is not checked.
    context->Global()->Set(context, v8_text::Name(isolate, "UI"), ui).FromMaybe(false);
  });
  // In the order the rest of the card API defines them; scripts that enumerate UI see it.
  ScriptApi::SetInteger(environment, "UI.DOCKING_LEFT", DOCKING_LEFT);
  ScriptApi::SetInteger(environment, "UI.DOCKING_TOP", DOCKING_TOP);
  ScriptApi::SetInteger(environment, "UI.DOCKING_BOTTOM", DOCKING_BOTTOM);
  ScriptApi::SetInteger(environment, "UI.DOCKING_RIGHT", DOCKING_RIGHT);
}

}  // namespace ui_classes
