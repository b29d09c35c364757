#include "client/ui/widget_binding.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/ui/ui_base.h"
#include "client/ui/widget_text_budget.h"
#include "common/logger.h"
#include "common/report_latch.h"

namespace widget_binding {
namespace {

struct WidgetCell {
  v8::Isolate* isolate = nullptr;
  std::shared_ptr<UIBase> widget;
  v8::Global<v8::Object> handle;
};

struct IsolateWidgets {
  std::vector<v8::Global<v8::FunctionTemplate>> classes;
  std::unordered_set<WidgetCell*> cells;
  // Cells whose objects the engine collected, waiting to be freed outside the collector.
  std::vector<WidgetCell*> collected;
  std::shared_ptr<const HandlerRunner> handler_runner;
  std::shared_ptr<WidgetTextBudget> text_budget;
  // The most cells at once, the owner's name, and the report of reaching it (which falls back
  // at half the limit).
  size_t widget_limit = SIZE_MAX;
  std::string owner;
  ReportLatch limit_report;
};

std::mutex registry_mutex;
std::unordered_map<v8::Isolate*, IsolateWidgets>& Registry() {
  static auto* registry = new std::unordered_map<v8::Isolate*, IsolateWidgets>();
  return *registry;
}

// The engine collected a widget object. Inside the collector only the object's handle may be
// reset; the cell, and with it the widget unless someone else owns it, is freed by the next
// ReleaseCollected, outside the collector (the widget's destructor gives up engine handles).
void ReleaseWidget(const v8::WeakCallbackInfo<WidgetCell>& info) {
  WidgetCell* cell = info.GetParameter();
  cell->handle.Reset();
  std::lock_guard lock(registry_mutex);
  auto it = Registry().find(cell->isolate);
  if (it == Registry().end()) return;
  it->second.cells.erase(cell);
  it->second.collected.push_back(cell);
  if (it->second.cells.size() <= it->second.widget_limit / 2) it->second.limit_report.FallBack();
}

WidgetCell* CellOf(v8::Local<v8::Object> object) {
  if (object->InternalFieldCount() < 1) return nullptr;
  v8::Local<v8::Value> field = object->GetInternalField(0);
  if (field.IsEmpty() || !field->IsExternal()) return nullptr;
  return static_cast<WidgetCell*>(field.As<v8::External>()->Value());
}

}  // namespace

void RegisterClass(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> widget_class) {
  std::lock_guard lock(registry_mutex);
  Registry()[isolate].classes.emplace_back(isolate, widget_class);
}

bool IsWidgetObject(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsObject()) return false;
  std::vector<v8::Local<v8::FunctionTemplate>> classes;
  {
    std::lock_guard lock(registry_mutex);
    auto it = Registry().find(isolate);
    if (it == Registry().end()) return false;
    for (auto& c : it->second.classes) classes.push_back(c.Get(isolate));
  }
  for (auto& c : classes) {
    if (c->HasInstance(value)) return true;
  }
  return false;
}

bool Bind(v8::Isolate* isolate, v8::Local<v8::Object> object, std::shared_ptr<UIBase> widget) {
  ReleaseCollected(isolate);
  {
    // Only the thread inside the instance binds, so the room seen here is still there below.
    std::unique_lock lock(registry_mutex);
    IsolateWidgets& widgets = Registry()[isolate];
    if (widgets.cells.size() >= widgets.widget_limit) {
      if (!widgets.limit_report.Pass()) return false;
      const std::string owner = widgets.owner;
      const size_t limit = widgets.widget_limit;
      lock.unlock();
      Logger::Error("%s holds %d widgets, the most it may: further widgets are refused",
                    EscapeLogText(owner), static_cast<int>(limit));
      return false;
    }
  }
  auto* cell = new WidgetCell{isolate, std::move(widget), v8::Global<v8::Object>(isolate, object)};
  object->SetInternalField(0, v8::External::New(isolate, cell));
  cell->handle.SetWeak(cell, ReleaseWidget, v8::WeakCallbackType::kParameter);
  std::lock_guard lock(registry_mutex);
  Registry()[isolate].cells.insert(cell);
  return true;
}

void SetWidgetLimit(v8::Isolate* isolate, size_t limit, std::string owner) {
  std::lock_guard lock(registry_mutex);
  IsolateWidgets& widgets = Registry()[isolate];
  widgets.widget_limit = limit;
  widgets.owner = std::move(owner);
  widgets.limit_report = ReportLatch();
}

std::shared_ptr<UIBase> GetWidget(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!IsWidgetObject(isolate, value)) return nullptr;
  return GetBoundWidgetShared(value.As<v8::Object>());
}

UIBase* GetBoundWidget(v8::Local<v8::Object> object) {
  WidgetCell* cell = CellOf(object);
  return cell ? cell->widget.get() : nullptr;
}

std::shared_ptr<UIBase> GetBoundWidgetShared(v8::Local<v8::Object> object) {
  WidgetCell* cell = CellOf(object);
  return cell ? cell->widget : nullptr;
}

void ReleaseCollected(v8::Isolate* isolate) {
  std::vector<WidgetCell*> collected;
  {
    std::lock_guard lock(registry_mutex);
    auto it = Registry().find(isolate);
    if (it == Registry().end() || it->second.collected.empty()) return;
    collected.swap(it->second.collected);
  }
  for (WidgetCell* cell : collected) delete cell;
}

void ReleaseAll(v8::Isolate* isolate) {
  IsolateWidgets widgets;
  {
    std::lock_guard lock(registry_mutex);
    auto it = Registry().find(isolate);
    if (it == Registry().end()) return;
    widgets = std::move(it->second);
    Registry().erase(it);
  }
  // First every widget gives up its handles (another owner may keep a widget beyond the
  // engine instance), then the cells go.
  for (WidgetCell* cell : widgets.cells) {
    if (cell->widget) cell->widget->ReleaseScriptHandles();
  }
  for (WidgetCell* cell : widgets.cells) {
    cell->handle.Reset();
    delete cell;
  }
  for (WidgetCell* cell : widgets.collected) delete cell;
  widgets.classes.clear();
}

void SetHandlerRunner(v8::Isolate* isolate, HandlerRunner runner) {
  std::lock_guard lock(registry_mutex);
  Registry()[isolate].handler_runner =
      runner ? std::make_shared<const HandlerRunner>(std::move(runner)) : nullptr;
}

void RunHandler(v8::Isolate* isolate, const std::function<void()>& call) {
  std::shared_ptr<const HandlerRunner> runner;
  {
    std::lock_guard lock(registry_mutex);
    auto it = Registry().find(isolate);
    if (it != Registry().end()) runner = it->second.handler_runner;
  }
  if (runner) {
    (*runner)(call);
  } else {
    call();
  }
}

void SetTextBudget(v8::Isolate* isolate, std::shared_ptr<WidgetTextBudget> budget) {
  std::lock_guard lock(registry_mutex);
  Registry()[isolate].text_budget = std::move(budget);
}

std::shared_ptr<WidgetTextBudget> TextBudgetOf(v8::Isolate* isolate) {
  std::lock_guard lock(registry_mutex);
  auto it = Registry().find(isolate);
  return it == Registry().end() ? nullptr : it->second.text_budget;
}

size_t BoundCount(v8::Isolate* isolate) {
  std::lock_guard lock(registry_mutex);
  auto it = Registry().find(isolate);
  return it == Registry().end() ? 0 : it->second.cells.size();
}

}  // namespace widget_binding
