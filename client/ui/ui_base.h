#pragma once
// The scriptable widget: a rectangle linked to its parent and its children through their
// script objects, with the per-frame operations (input, update, draw), raising to the front and
// the members every widget object has in scripts.
//
// Links and the engine's collector: the links that keep objects alive are held by the script
// objects themselves (hidden properties: a child's object refers to its parent's object, a
// parent's object to an array of its children's objects, and the click handler is kept by its
// widget's object). The handles below are weak views of the same links for the native side,
// so a widget tree that nothing else holds is collected as a whole, cycles included.
#include <v8.h>

#include <functional>
#include <memory>
#include <vector>

#include "client/input.h"
#include "client/ui/ui_super.h"

class UIBase : public UISuper {
 public:
  // Which of a widget's lists a link goes into: children, or the items of a list.
  enum class LinkList { kChildren, kItems };

  UIBase() = default;
  ~UIBase() override;

  // Lays the widget out against its parent's screen rectangle, or the screen without a parent.
  void UpdatePosition() override;
  void Reserved() override {}
  // The frame's input, which an override may take a click from.
  virtual void ProcessInput(InputState& input) {}
  virtual void Update() = 0;
  virtual void Draw() = 0;
  // Walks the subtree; no class adds work to it.
  virtual void VisitChildren();

  // Raises the ancestors first, then this widget: the widget raised gets the largest stamp.
  void BringToFront();

  // The parent's screen rectangle, or the screen without a parent.
  UIRect ParentRect() const;
  bool HasParent() const { return !parent_.IsEmpty(); }
  size_t ChildCount() const { return children_.size(); }
  // The parent's widget, null without one. Needs an engine scope when there is a parent.
  std::shared_ptr<UIBase> ParentWidget() const;

  // Adds the members every widget object has to a widget class's instance template.
  static void RegisterMembers(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance);

  // Links a child (or a list's item) under a parent, both given by their objects. Refused when
  // the child is no widget object, is the parent itself, or is one of the parent's ancestors
  // (the link would close a cycle). A child with a parent already is detached from it first,
  // so a widget is in at most one list of one parent. Returns whether the link was made.
  static bool Link(v8::Local<v8::Context> context, v8::Local<v8::Object> parent_object,
                   v8::Local<v8::Value> child, LinkList list);
  // Removes the first entry of the list that is the given object and empties that child's
  // parent. Returns whether there was one.
  static bool Unlink(v8::Local<v8::Context> context, v8::Local<v8::Object> parent_object,
                     v8::Local<v8::Value> child, LinkList list);
  // The script members over one list (addChild and removeChild, addItem and removeItem): they
  // link or unlink their first argument under the receiver and return the receiver.
  template <LinkList list>
  static void AddMember(const v8::FunctionCallbackInfo<v8::Value>& args) {
    LinkMember(args, list, true);
  }
  template <LinkList list>
  static void RemoveMember(const v8::FunctionCallbackInfo<v8::Value>& args) {
    LinkMember(args, list, false);
  }

  // Gives up every engine handle (the engine instance is about to go away).
  virtual void ReleaseScriptHandles();

  // How many ancestors a widget may have; a link that would go deeper is refused.
  static constexpr size_t kMaxAncestors = 100000;

 protected:
  // Lists a widget keeps; lists add their items.
  virtual std::vector<v8::Global<v8::Object>>* LinkListOf(LinkList list);

  // The live widgets of a list, taken before any of them runs: a handler that changes the list
  // while it is walked changes only what the next walk sees.
  static std::vector<std::shared_ptr<UIBase>> Snapshot(
      const std::vector<v8::Global<v8::Object>>& list);

  // Bounds the depth of the per-frame walks: a script may nest widgets without end, and the
  // walks stop below a fixed depth instead of exhausting the stack.
  class WalkGuard {
   public:
    WalkGuard();
    ~WalkGuard();
    bool ok() const { return ok_; }

   private:
    bool ok_;
  };

  void ProcessInputChildren(InputState& input);
  void UpdateChildren();
  void DrawChildren();
  // Calls `visit` on a snapshot of the children, within the walk's depth bound.
  void WalkChildren(const std::function<void(UIBase&)>& visit);

  v8::Global<v8::Object> parent_;
  std::vector<v8::Global<v8::Object>> children_;
  v8::Global<v8::Function> onclick_;

 private:
  static void LinkMember(const v8::FunctionCallbackInfo<v8::Value>& args, LinkList list, bool link);
  // Whether `candidate` is among the ancestors of `widget`, or the chain is longer than allowed.
  static bool IsAncestorOrTooDeep(const UIBase& widget, const UIBase* candidate);
  static void StoreRetainingArray(v8::Local<v8::Context> context, v8::Local<v8::Object> owner,
                                  LinkList list, const std::vector<v8::Global<v8::Object>>& items);
  friend void SetOnClick(v8::Local<v8::Context>, v8::Local<v8::Object>, UIBase&,
                         v8::Local<v8::Value>);
};
