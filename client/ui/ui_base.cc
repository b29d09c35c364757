#include "client/ui/ui_base.h"

#include "client/ui/widget_binding.h"
#include "client/ui/widget_members.h"
#include "client/v8_text.h"
#include "common/logger.h"
#include "common/report_latch.h"

namespace {

// How deep the per-frame walks go into a widget tree. A script may nest widgets without end;
// the walks stop below this depth instead of exhausting the stack.
constexpr int kMaxWalkDepth = 256;
thread_local int walk_depth = 0;

// Reported once in the program's life.
ReportLatch depth_report;

v8::Local<v8::Private> ParentKey(v8::Isolate* isolate) {
  return v8::Private::ForApi(isolate, v8_text::Name(isolate, "qqo.ui.parent"));
}

v8::Local<v8::Private> ListKey(v8::Isolate* isolate, UIBase::LinkList list) {
  return v8::Private::ForApi(
      isolate,
      v8_text::Name(isolate, list == UIBase::LinkList::kChildren ? "qqo.ui.children" : "qqo.ui.items"));
}

v8::Local<v8::Private> OnClickKey(v8::Isolate* isolate) {
  return v8::Private::ForApi(isolate, v8_text::Name(isolate, "qqo.ui.onclick"));
}

// The members every widget object has.

void ParentMember(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  auto self = widget_members::Receiver<UIBase>(isolate, args.This());
  if (!self) return;
  v8::Local<v8::Value> parent = v8::Undefined(isolate);
  args.GetReturnValue().Set(parent);
  // The parent is reached through the hidden link that keeps it alive.
  v8::Local<v8::Value> held;
  if (self->HasParent() &&
      args.This()->GetPrivate(isolate->GetCurrentContext(), ParentKey(isolate)).ToLocal(&held) &&
      held->IsObject()) {
    args.GetReturnValue().Set(held);
  }
}

void GetVisible(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (auto w = widget_members::Receiver<UIBase>(info.GetIsolate(), info.Holder())) {
    info.GetReturnValue().Set(w->visible_);
  }
}

void SetVisible(v8::Local<v8::String>, v8::Local<v8::Value> value,
                const v8::PropertyCallbackInfo<void>& info) {
  if (auto w = widget_members::Receiver<UIBase>(info.GetIsolate(), info.Holder())) {
    w->visible_ = widget_members::ToBool(info.GetIsolate(), value);
  }
}

void GetOnClick(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  if (!widget_members::Receiver<UIBase>(isolate, info.Holder())) return;
  v8::Local<v8::Value> held;
  if (info.Holder()->GetPrivate(isolate->GetCurrentContext(), OnClickKey(isolate)).ToLocal(&held) &&
      held->IsFunction()) {
    info.GetReturnValue().Set(held);
  } else {
    info.GetReturnValue().SetUndefined();
  }
}

}  // namespace

// Stores a click handler: a function replaces the previous one, anything else is ignored.
void SetOnClick(v8::Local<v8::Context> context, v8::Local<v8::Object> holder, UIBase& widget,
                v8::Local<v8::Value> value) {
  if (!value->IsFunction()) return;
  v8::Isolate* isolate = context->GetIsolate();
  auto function = value.As<v8::Function>();
  if (holder->SetPrivate(context, OnClickKey(isolate), function).IsNothing()) return;
  widget.onclick_.Reset(isolate, function);
  widget.onclick_.SetWeak();
}

namespace {

void SetOnClickMember(v8::Local<v8::String>, v8::Local<v8::Value> value,
                      const v8::PropertyCallbackInfo<void>& info) {
  auto w = widget_members::Receiver<UIBase>(info.GetIsolate(), info.Holder());
  if (w) SetOnClick(info.GetIsolate()->GetCurrentContext(), info.Holder(), *w, value);
}

}  // namespace

UIBase::WalkGuard::WalkGuard() : ok_(++walk_depth <= kMaxWalkDepth) {
  if (!ok_ && depth_report.Pass()) {
    Logger::Error("Widget tree deeper than %d levels: the deeper widgets are left out",
                  kMaxWalkDepth);
  }
}

UIBase::WalkGuard::~WalkGuard() { --walk_depth; }

UIBase::~UIBase() {
  parent_.Reset();
  for (auto& child : children_) child.Reset();
  children_.clear();
  onclick_.Reset();
}

void UIBase::ReleaseScriptHandles() {
  parent_.Reset();
  for (auto& child : children_) child.Reset();
  children_.clear();
  onclick_.Reset();
}

void UIBase::UpdatePosition() { SetLaidOutRect(LayOutRect(ParentRect(), Placement())); }

UIRect UIBase::ParentRect() const {
  if (auto parent = ParentWidget()) return parent->ScreenRect();
  return ScreenArea();
}

std::shared_ptr<UIBase> UIBase::ParentWidget() const {
  if (parent_.IsEmpty()) return nullptr;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  return widget_binding::GetBoundWidgetShared(parent_.Get(isolate));
}

void UIBase::VisitChildren() {
  WalkChildren([](UIBase& child) { child.VisitChildren(); });
}

bool UIBase::IsAncestorOrTooDeep(const UIBase& widget, const UIBase* candidate) {
  size_t depth = 0;
  for (auto up = widget.ParentWidget(); up; up = up->ParentWidget()) {
    if (up.get() == candidate || ++depth > kMaxAncestors) return true;
  }
  return false;
}

void UIBase::BringToFront() {
  // Ancestors first, the top-level widget with the smallest of the new stamps.
  std::vector<std::shared_ptr<UIBase>> chain;
  for (auto up = ParentWidget(); up && chain.size() <= kMaxAncestors; up = up->ParentWidget()) {
    chain.push_back(up);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->Stamp();
  Stamp();
}

std::vector<v8::Global<v8::Object>>* UIBase::LinkListOf(LinkList list) {
  return list == LinkList::kChildren ? &children_ : nullptr;
}

std::vector<std::shared_ptr<UIBase>> UIBase::Snapshot(
    const std::vector<v8::Global<v8::Object>>& list) {
  std::vector<std::shared_ptr<UIBase>> widgets;
  if (list.empty()) return widgets;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  widgets.reserve(list.size());
  for (const auto& handle : list) {
    if (handle.IsEmpty()) continue;
    if (auto w = widget_binding::GetBoundWidgetShared(handle.Get(isolate))) {
      widgets.push_back(std::move(w));
    }
  }
  return widgets;
}

void UIBase::WalkChildren(const std::function<void(UIBase&)>& visit) {
  if (children_.empty()) return;
  WalkGuard guard;
  if (!guard.ok()) return;
  for (auto& child : Snapshot(children_)) visit(*child);
}

void UIBase::ProcessInputChildren(InputState& input) {
  WalkChildren([&input](UIBase& child) { child.ProcessInput(input); });
}

void UIBase::UpdateChildren() {
  WalkChildren([](UIBase& child) { child.Update(); });
}

void UIBase::DrawChildren() {
  WalkChildren([](UIBase& child) { child.Draw(); });
}

void UIBase::StoreRetainingArray(v8::Local<v8::Context> context, v8::Local<v8::Object> owner,
                                 LinkList list, const std::vector<v8::Global<v8::Object>>& items) {
  v8::Isolate* isolate = context->GetIsolate();
  // The handles are copied before the array is made from them: nothing here may run script
  // (a setter on Array.prototype would run for every element written with Set, and could
  // change the very list being copied).
  std::vector<v8::Local<v8::Value>> elements;
  elements.reserve(items.size());
  for (const auto& item : items) {
    if (!item.IsEmpty()) elements.push_back(item.Get(isolate));
  }
  v8::Local<v8::Array> array = v8::Array::New(isolate, elements.data(), elements.size());
  owner->SetPrivate(context, ListKey(isolate, list), array).FromMaybe(false);
}

void UIBase::LinkMember(const v8::FunctionCallbackInfo<v8::Value>& args, LinkList list, bool link) {
  args.GetReturnValue().Set(args.This());
  if (args.Length() < 1) return;
  const v8::Local<v8::Context> context = args.GetIsolate()->GetCurrentContext();
  if (link) {
    Link(context, args.This(), args[0], list);
  } else {
    Unlink(context, args.This(), args[0], list);
  }
}

bool UIBase::Link(v8::Local<v8::Context> context, v8::Local<v8::Object> parent_object,
                  v8::Local<v8::Value> child, LinkList list) {
  v8::Isolate* isolate = context->GetIsolate();
  auto parent = widget_binding::GetWidget(isolate, parent_object);
  if (!parent || parent->LinkListOf(list) == nullptr) return false;
  auto child_widget = widget_binding::GetWidget(isolate, child);
  if (!child_widget) return false;
  v8::Local<v8::Object> child_object = child.As<v8::Object>();
  if (child_object == parent_object) return false;
  // A child that is an ancestor of its new parent would close a cycle.
  if (IsAncestorOrTooDeep(*parent, child_widget.get())) return false;
  // A widget lives in one list of one parent: detach it from where it was.
  if (!child_widget->parent_.IsEmpty()) {
    v8::Local<v8::Object> old_parent = child_widget->parent_.Get(isolate);
    if (!Unlink(context, old_parent, child_object, LinkList::kChildren)) {
      Unlink(context, old_parent, child_object, LinkList::kItems);
    }
    // Checked again: the tree may look different after the detach.
    if (IsAncestorOrTooDeep(*parent, child_widget.get())) return false;
  }
  if (child_object->SetPrivate(context, ParentKey(isolate), parent_object).IsNothing()) {
    return false;
  }
  child_widget->parent_.Reset(isolate, parent_object);
  child_widget->parent_.SetWeak();
  auto* entries = parent->LinkListOf(list);
  entries->emplace_back(isolate, child_object);
  entries->back().SetWeak();
  // Append to the array that keeps the children alive, as an own data property: no setter of
  // Array.prototype runs.
  v8::Local<v8::Value> held;
  if (parent_object->GetPrivate(context, ListKey(isolate, list)).ToLocal(&held) &&
      held->IsArray()) {
    auto array = held.As<v8::Array>();
    array->CreateDataProperty(context, array->Length(), child_object).FromMaybe(false);
  } else {
    StoreRetainingArray(context, parent_object, list, *entries);
  }
  return true;
}

bool UIBase::Unlink(v8::Local<v8::Context> context, v8::Local<v8::Object> parent_object,
                    v8::Local<v8::Value> child, LinkList list) {
  v8::Isolate* isolate = context->GetIsolate();
  if (!child->IsObject()) return false;
  auto parent = widget_binding::GetWidget(isolate, parent_object);
  if (!parent) return false;
  auto* entries = parent->LinkListOf(list);
  if (!entries) return false;
  v8::Local<v8::Object> child_object = child.As<v8::Object>();
  auto it = std::find_if(entries->begin(), entries->end(),
                         [&](const v8::Global<v8::Object>& e) { return e == child_object; });
  if (it == entries->end()) return false;
  entries->erase(it);
  if (UIBase* child_widget = widget_binding::GetBoundWidget(child_object)) {
    if (child_widget->parent_ == parent_object) {
      child_widget->parent_.Reset();
      child_object->DeletePrivate(context, ParentKey(isolate)).FromMaybe(false);
    }
  }
  StoreRetainingArray(context, parent_object, list, *entries);
  return true;
}

void UIBase::RegisterMembers(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance) {
  using widget_members::AddInt32Accessor;
  widget_members::AddMethod(isolate, instance, "addChild", AddMember<LinkList::kChildren>);
  widget_members::AddMethod(isolate, instance, "removeChild", RemoveMember<LinkList::kChildren>);
  widget_members::AddMethod(isolate, instance, "parent", ParentMember);
  AddInt32Accessor<UISuper, &UISuper::width_>(isolate, instance, "width");
  AddInt32Accessor<UISuper, &UISuper::height_>(isolate, instance, "height");
  AddInt32Accessor<UISuper, &UISuper::top_>(isolate, instance, "top");
  AddInt32Accessor<UISuper, &UISuper::left_>(isolate, instance, "left");
  AddInt32Accessor<UISuper, &UISuper::bottom_>(isolate, instance, "bottom");
  AddInt32Accessor<UISuper, &UISuper::right_>(isolate, instance, "right");
  widget_members::AddBitsAccessor<UISuper, &UISuper::docking_>(isolate, instance, "docking");
  instance->SetAccessor(v8_text::Name(isolate, "visible"), GetVisible, SetVisible);
  instance->SetAccessor(v8_text::Name(isolate, "onclick"), GetOnClick, SetOnClickMember);
}
