#include "client/script/script_timers.h"

#include <algorithm>
#include <utility>

#include "client/script/script_api.h"
#include "client/script/script_environment.h"
#include "client/script/script_thread.h"
#include "common/logger.h"

namespace {

ScriptTimers* TimersOf(const v8::FunctionCallbackInfo<v8::Value>& args) {
  return static_cast<ScriptTimers*>(args.Data().As<v8::External>()->Value());
}

// A script's number as a timer's 32 bits (ids and delays wrap around as the engine's do).
int32_t Low32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace

ScriptTimers::ScriptTimers(ScriptEnvironment& environment, ScriptThread& thread)
    : environment_(environment), thread_(thread) {}

void ScriptTimers::Install() {
  v8::Local<v8::Value> self = v8::External::New(environment_.isolate(), this);
  ScriptApi::SetFunction(environment_, "Script.setTimeout", SetTimeout, self);
  ScriptApi::SetFunction(environment_, "Script.setInterval", SetInterval, self);
  ScriptApi::SetFunction(environment_, "Script.clearTimeout", Clear, self);
  ScriptApi::SetFunction(environment_, "Script.clearInterval", Clear, self);
}

size_t ScriptTimers::Count() {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void ScriptTimers::Release() {
  std::map<int32_t, std::shared_ptr<Timer>> timers;
  {
    std::lock_guard lock(mutex_);
    timers.swap(timers_);
  }
  for (auto& [id, timer] : timers) {
    timer->function_.Reset();
    timer->args_.Reset();
  }
}

void ScriptTimers::SetTimeout(const v8::FunctionCallbackInfo<v8::Value>& args) { Add(args, false); }

void ScriptTimers::SetInterval(const v8::FunctionCallbackInfo<v8::Value>& args) { Add(args, true); }

void ScriptTimers::Add(const v8::FunctionCallbackInfo<v8::Value>& args, bool repeat) {
  if (args.Length() < 2 || !args[0]->IsFunction()) return;
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  ScriptTimers* self = TimersOf(args);
  int64_t delay = 0;
  // A delay whose conversion throws schedules nothing; the exception goes to the script.
  if (!args[1]->IntegerValue(context).To(&delay)) return;
  // At the bound the timer is refused before anything is made for it. Only the thread inside
  // the environment adds timers, so the room seen here is still there below.
  if (self->RefuseAtLimit()) return;
  auto timer = std::make_shared<Timer>();
  timer->start_ = Clock::now();
  timer->repeat_ = repeat;
  timer->function_.Reset(isolate, args[0].As<v8::Function>());
  if (args.Length() > 2) {
    // One array on the instance's heap, however many there are.
    std::vector<v8::Local<v8::Value>> extra;
    extra.reserve(static_cast<size_t>(args.Length() - 2));
    for (int i = 2; i < args.Length(); ++i) extra.push_back(args[i]);
    timer->args_.Reset(isolate, v8::Array::New(isolate, extra.data(), extra.size()));
  }
  timer->delay_ms_ = Low32(delay);
  int32_t id = 0;
  {
    std::lock_guard lock(self->mutex_);
    // Ids wrap around after 2^32 timers; one still pending is never reused.
    do {
      id = self->next_id_;
      self->next_id_ = static_cast<int32_t>(static_cast<uint32_t>(self->next_id_) + 1u);
    } while (self->timers_.count(id) != 0);
    self->timers_[id] = timer;
  }
  self->thread_.Wake();
  args.GetReturnValue().Set(id);
}

bool ScriptTimers::RefuseAtLimit() {
  {
    std::lock_guard lock(mutex_);
    if (timers_.size() < kLimit) return false;
    if (!limit_report_.Pass()) return true;
  }
  Logger::Error("%s has %d live timers, the most it may have: further timers are refused",
                EscapeLogText(environment_.owner()), static_cast<int>(kLimit));
  return true;
}

void ScriptTimers::NoteFallBack() {
  if (timers_.size() <= kLimit / 2) limit_report_.FallBack();
}

void ScriptTimers::Clear(const v8::FunctionCallbackInfo<v8::Value>& args) {
  if (args.Length() < 1) return;
  ScriptTimers* self = TimersOf(args);
  int64_t value = 0;
  if (!args[0]->IntegerValue(args.GetIsolate()->GetCurrentContext()).To(&value)) return;
  const int32_t id = Low32(value);
  std::shared_ptr<Timer> timer;
  {
    std::lock_guard lock(self->mutex_);
    auto it = self->timers_.find(id);
    if (it == self->timers_.end()) return;
    timer = std::move(it->second);
    self->timers_.erase(it);
    self->NoteFallBack();
  }
  // The caller is inside the environment.
  timer->function_.Reset();
  timer->args_.Reset();
}

ScriptTimers::Clock::time_point ScriptTimers::RunDue(const std::function<void()>& between) {
  using std::chrono::milliseconds;
  std::vector<std::pair<int32_t, std::shared_ptr<Timer>>> due;
  {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    for (auto& [id, timer] : timers_) {
      if (now - timer->start_ >= milliseconds(timer->delay_ms_)) due.emplace_back(id, timer);
    }
  }
  v8::Isolate* isolate = environment_.isolate();
  std::vector<std::shared_ptr<Timer>> finished;
  for (auto& [id, timer] : due) {
    {
      std::lock_guard lock(mutex_);
      if (thread_.StopRequested()) break;
      // An earlier callback of this pass may have cleared it.
      auto it = timers_.find(id);
      if (it == timers_.end() || it->second != timer) continue;
      // A timer that fires once (a timeout, an interval without delay) stops counting as live
      // before its call: a script at the bound can always set one more from its callback.
      if (!timer->repeat_ || timer->delay_ms_ <= 0) {
        timers_.erase(it);
        NoteFallBack();
        finished.push_back(timer);
      }
    }
    environment_.RunWithTimeLimit([&](v8::Local<v8::Context> context) {
      if (thread_.StopRequested()) return;
      if (timer->function_.IsEmpty()) return;
      std::vector<v8::Local<v8::Value>> argv;
      if (!timer->args_.IsEmpty()) {
        // An array of the client's own, never handed to a script: its elements are plain.
        v8::Local<v8::Array> extra = timer->args_.Get(isolate);
        argv.reserve(extra->Length());
        for (uint32_t i = 0; i < extra->Length(); ++i) {
          argv.push_back(extra->Get(context, i).FromMaybe(v8::Undefined(isolate).As<v8::Value>()));
        }
      }
      timer->function_.Get(isolate)
          ->Call(context, context->Global(), static_cast<int>(argv.size()), argv.data())
          .IsEmpty();
    });
    {
      std::lock_guard lock(mutex_);
      if (timer->repeat_) {
        timer->start_ = Clock::now();
      } else {
        timer->delay_ms_ = 0;
      }
    }
    if (between) between();
  }
  // The timers that fired once are out of the table already; their handles go now.
  Clock::time_point next = Clock::time_point::max();
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, timer] : timers_) {
      const Clock::time_point at = timer->start_ + milliseconds(std::max(timer->delay_ms_, 0));
      if (at < next) next = at;
    }
  }
  ReleaseHandles(finished);
  return next;
}

void ScriptTimers::ReleaseHandles(std::vector<std::shared_ptr<Timer>>& timers) {
  if (timers.empty()) return;
  environment_.RunInContext([&](v8::Local<v8::Context>) {
    for (auto& timer : timers) {
      timer->function_.Reset();
      timer->args_.Reset();
    }
  });
  timers.clear();
}
