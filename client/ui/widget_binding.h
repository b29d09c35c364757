#pragma once
// How a widget and its script object find each other. The object's internal field 0 holds an
// external value that points to a heap cell; the cell holds a strong shared pointer of the
// widget and a weak handle of the object, whose callback frees the cell when the engine
// collects the object.
//
// The widget classes of each engine instance are registered here, so that a member that is
// handed an object can check that it really is a widget object (made by one of the widget
// constructors) before it reads the object's internal field; any other object, such as an API
// object whose field holds something else, counts as "not a widget".
#include <v8.h>

#include <functional>
#include <cstddef>
#include <memory>
#include <string>

class UIBase;
class WidgetTextBudget;

namespace widget_binding {

// Registers a widget class constructor of an engine instance.
void RegisterClass(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> widget_class);
// Whether the value is an object made by one of the registered widget constructors.
bool IsWidgetObject(v8::Isolate* isolate, v8::Local<v8::Value> value);

// Ties a new widget to a fresh object of a widget class: fills its internal field and makes a
// weak handle whose callback releases the widget when the object is collected. False, and
// nothing bound, when the instance holds its limit of widgets already (SetWidgetLimit).
bool Bind(v8::Isolate* isolate, v8::Local<v8::Object> object, std::shared_ptr<UIBase> widget);

// The most widgets that may be bound in an engine instance at once (no limit unless its owner
// sets one), and the owner's name for its log line. A widget counts from its binding until the
// engine has collected its object. Reaching the limit writes one Error line that names the
// owner, and no other until the instance holds no more than half the limit again.
void SetWidgetLimit(v8::Isolate* isolate, size_t limit, std::string owner);

// The widget of a value, or null when the value is not a widget object.
std::shared_ptr<UIBase> GetWidget(v8::Isolate* isolate, v8::Local<v8::Value> value);
// The widget of an object known to be a widget object (one that was checked when it was
// linked); null when its field holds no widget.
UIBase* GetBoundWidget(v8::Local<v8::Object> object);
std::shared_ptr<UIBase> GetBoundWidgetShared(v8::Local<v8::Object> object);

// Frees the widgets whose objects the engine has collected. The collector itself may only note
// them; the owner of the engine instance calls this, inside the instance, after each entry
// (binding a new widget does it too).
void ReleaseCollected(v8::Isolate* isolate);

// Releases every widget still bound in an engine instance and forgets its classes. The owner of
// the instance calls it, holding the engine lock, before it disposes of the instance: the
// engine does not run weak callbacks for what is left when it is torn down.
void ReleaseAll(v8::Isolate* isolate);

// How widgets call their script handlers (a label's onclick). The owner of an engine instance
// registers a runner that keeps the call and makes it later, inside the instance, under its time
// limit (on the instance's own thread); RunHandler hands the call to it, or makes the call
// directly when the instance has no runner. The caller is inside the instance (holds its lock);
// the call must hold everything it needs (nothing of the caller's frame), and enters nothing
// itself.
using HandlerRunner = std::function<void(const std::function<void()>& call)>;
void SetHandlerRunner(v8::Isolate* isolate, HandlerRunner runner);
void RunHandler(v8::Isolate* isolate, const std::function<void()>& call);

// The budget of widget text of an engine instance (widget_text_budget.h), set by its owner; null
// when it has none. Widgets keep a share of it, so it outlives the instance as long as they do.
void SetTextBudget(v8::Isolate* isolate, std::shared_ptr<WidgetTextBudget> budget);
std::shared_ptr<WidgetTextBudget> TextBudgetOf(v8::Isolate* isolate);

// Number of widgets bound in an engine instance (for tests and diagnostics).
size_t BoundCount(v8::Isolate* isolate);

}  // namespace widget_binding
