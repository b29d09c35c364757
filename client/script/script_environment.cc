#include "client/script/script_environment.h"

#include <libplatform/libplatform.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/script/bounded_allocator.h"
#include "client/script/script_api.h"
#include "client/script/script_image.h"
#include "client/script/script_watchdog.h"
#include "client/script/unbounded_memory_paths.h"
#include "client/ui/widget_binding.h"
#include "client/ui/widget_text_budget.h"
#include "client/v8_text.h"
#include "common/logger.h"
#include "common/unicode.h"

namespace {

ScriptEnvironment* EnvironmentOf(const v8::FunctionCallbackInfo<v8::Value>& args) {
  return static_cast<ScriptEnvironment*>(args.Data().As<v8::External>()->Value());
}

std::string ExceptionText(v8::Local<v8::Context> context, const v8::TryCatch& try_catch) {
  if (try_catch.HasTerminated() || !try_catch.CanContinue()) {
    return ScriptEnvironment::kLimitExceededText;
  }
  std::string text;
  if (try_catch.Exception().IsEmpty() ||
      !ScriptEnvironment::ValueToText(context, try_catch.Exception(), &text)) {
    return "(unprintable error)";
  }
  return text;
}

}  // namespace

// The engine is set up once per process, at the first environment, and never torn down.
void ScriptEnvironment::InitializeEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    static std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform.get());
    v8::V8::Initialize();
  });
}

namespace {

std::mutex print_mutex;

}  // namespace

ScriptEnvironment::ScriptEnvironment(std::string owner)
    : owner_(std::move(owner)),
      error_lines_(owner_),
      print_lines_(kPrintLineBurst, kPrintLinesPerSecond, "Script.print lines of " + EscapeLogText(owner_),
                   LogRateBucket::Level::kInfo),
      events_(owner_, [this] { return BusyTime(); }),
      timers_(*this, thread_) {
  InitializeEngine();
  allocator_ = NewBoundedAllocator(kArrayBufferLimitBytes);
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator_.get();
  params.constraints.ConfigureDefaultsFromHeapSize(0, kHeapLimitBytes);
  // From the prepared image the context comes with the libraries in it.
  image_ = std::make_unique<ScriptImage::Hold>(ScriptImage::ForInstance(kScriptFolder));
  const ScriptImage* image = image_->image();
  // (The engine only reads the snapshot; its parameter is not const.)
  if (image) params.snapshot_blob = const_cast<v8::StartupData*>(image->snapshot());
  isolate_ = v8::Isolate::New(params);
  // Reaching the limit stops this instance's scripts instead of the process.
  isolate_->AddNearHeapLimitCallback(OnNearHeapLimit, this);
  {
    EngineHold hold(engine_mutex_);
    v8::Locker locker(isolate_);
    v8::Isolate::Scope isolate_scope(isolate_);
    v8::HandleScope handle_scope(isolate_);
    v8::Local<v8::Context> context = v8::Context::New(isolate_);
    unbounded_memory_paths::Remove(context);
    context_.Reset(isolate_, context);
    global_.Reset(isolate_, context->Global());
    // Scripts may not compile source text at run time (eval, new Function).
    context->AllowCodeGenerationFromStrings(false);
    // Exceptions that no script catches reach the log.
    isolate_->AddMessageListener(OnMessage, v8::External::New(isolate_, this));
  }
  // What this instance's widgets keep of the texts its scripts give them is bounded together.
  widget_binding::SetTextBudget(isolate_, std::make_shared<WidgetTextBudget>(owner_));
  // A label's onclick is an event like any other: it runs on this environment's thread in its
  // turn, under the time limit.
  widget_binding::SetHandlerRunner(isolate_, [this](const std::function<void()>& call) {
    Post([this, call] { RunWithTimeLimit([&](v8::Local<v8::Context>) { call(); }); });
  });
  InstallScriptObject();
  if (image) {
    RefreshLibraries();
  } else {
    LoadLibraries();
  }
  thread_.Start([this] { return RunPass(); });
}

ScriptEnvironment::~ScriptEnvironment() {
  StopTimers();
  thread_.Join();
  {
    EngineHold hold(engine_mutex_);
    v8::Locker locker(isolate_);
    v8::Isolate::Scope isolate_scope(isolate_);
    v8::HandleScope handle_scope(isolate_);
    // Every handle of this instance goes under the lock, before the instance: the timers, the
    // handles registered by other owners, the widgets (the engine runs no weak callbacks when
    // it is torn down).
    timers_.Release();
    // What waiting events hold may hold handles too.
    events_.Clear();
    {
      // Held while the hooks run, so that an owner on another thread cannot go meanwhile; a
      // hook that removes itself (on this thread) finds nothing left to remove.
      std::lock_guard lock(hooks_mutex_);
      auto hooks = std::move(release_hooks_);
      release_hooks_.clear();
      for (auto& [id, release] : hooks) {
        if (release) release();
      }
    }
    widget_binding::ReleaseAll(isolate_);
    isolate_->RemoveMessageListeners(OnMessage);
    global_.Reset();
    compiler_context_.Reset();
    context_.Reset();
    isolate_->RemoveNearHeapLimitCallback(OnNearHeapLimit, 0);
  }
  isolate_->Dispose();
  error_lines_.Flush();
  print_lines_.Flush();
  image_.reset();
}

size_t ScriptEnvironment::OnNearHeapLimit(void* data, size_t current_limit, size_t) {
  // Called by the engine on the thread that holds the lock, in the middle of an allocation:
  // nothing here may allocate on the engine's heap or take a lock that a script holds.
  auto* self = static_cast<ScriptEnvironment*>(data);
  self->dead_.store(true);
  self->isolate_->TerminateExecution();
  return current_limit + kHeapUnwindBytes;
}

void ScriptEnvironment::InstallScriptObject() {
  RunInContext([&](v8::Local<v8::Context> context) {
    v8::Local<v8::ObjectTemplate> script_template = v8::ObjectTemplate::New(isolate_);
    script_template->SetInternalFieldCount(1);
    v8::Local<v8::Object> script;
    if (!script_template->NewInstance(context).ToLocal(&script)) return;
    script->SetInternalField(0, v8::External::New(isolate_, this));
    if (context->Global()->Set(context, v8_text::New(isolate_, "Script"), script).IsNothing()) return;
    v8::Local<v8::Value> self = v8::External::New(isolate_, this);
    ScriptApi::SetFunction(*this, "Script.print", Print, self);
    ScriptApi::SetFunction(*this, "Script.info", Info, self);
    timers_.Install();
  });
}

void ScriptEnvironment::LoadLibraries() {
  RunInContext([&](v8::Local<v8::Context> context) {
    script_libraries::Load(context, kScriptFolder, kScriptFolder, RunLibrary());
  });
}

void ScriptEnvironment::RefreshLibraries() {
  RunInContext([&](v8::Local<v8::Context>) { script_libraries::Refresh(RunLibrary()); });
}

script_libraries::SourceRunner ScriptEnvironment::RunLibrary() {
  return [this](const std::string& source, const std::string& name) {
    Execute(source, name, nullptr);
  };
}

void ScriptEnvironment::RequestTimerStop() { thread_.RequestStop(); }

void ScriptEnvironment::StopTimersNow() {
  RequestTimerStop();
  if (!v8::Locker::IsLocked(isolate_)) ScriptWatchdog::Instance().TerminateNow(isolate_);
  StopTimers();
}

void ScriptEnvironment::StopTimers() {
  RequestTimerStop();
  // A thread inside the environment (a call on its own thread among them) cannot wait for the
  // environment's thread, which may wait for the lock: the thread ends by itself, and the
  // destructor joins it.
  if (v8::Locker::IsLocked(isolate_)) return;
  thread_.Join();
}

bool ScriptEnvironment::Post(ScriptEventQueue::Event event, size_t bytes) {
  if (!event || IsDead() || thread_.StopRequested()) return false;
  if (!events_.Push(std::move(event), bytes)) return false;
  thread_.Wake();
  return true;
}

ScriptEnvironment::Clock::duration ScriptEnvironment::BusyTime() const {
  std::lock_guard lock(busy_mutex_);
  return busy_total_ + (busy_since_ ? Clock::now() - *busy_since_ : Clock::duration{});
}

ScriptEnvironment::EngineHold ScriptEnvironment::TryHold(std::chrono::milliseconds wait) {
  EngineHold hold(engine_mutex_, std::defer_lock);
  if (wait.count() <= 0) {
    hold.try_lock();
  } else {
    hold.try_lock_for(wait);
  }
  return hold;
}

ScriptEnvironment::EngineHold ScriptEnvironment::HoldForFrame() {
  if (IsDead()) return EngineHold();
  // Still inside the entry that kept it busy last time: no wait.
  const uint64_t entry = entries_.load();
  const bool same_call = seen_busy_.load() && entry == busy_entry_seen_;
  ++frame_waiters_;
  EngineHold hold = TryHold(same_call ? std::chrono::milliseconds(0) : kFrameWait);
  --frame_waiters_;
  seen_busy_.store(!hold.owns_lock());
  busy_entry_seen_ = entries_.load();
  return hold;
}

void ScriptEnvironment::YieldToFrame() {
  if (frame_waiters_.load() == 0) return;
  const auto until = Clock::now() + kFrameWait;
  while (frame_waiters_.load() > 0 && Clock::now() < until) std::this_thread::yield();
}

bool ScriptEnvironment::TryRunInContext(const ContextFunction& function) {
  EngineHold hold = HoldForFrame();
  if (!hold.owns_lock()) return false;
  RunInContext(function);
  return true;
}

void ScriptEnvironment::RunInContext(const ContextFunction& function) {
  if (!function) return;
  EngineHold hold(engine_mutex_);
  v8::Locker locker(isolate_);
  Enter(function);
}

void ScriptEnvironment::Enter(const ContextFunction& function) {
  v8::Isolate::Scope isolate_scope(isolate_);
  v8::HandleScope handle_scope(isolate_);
  v8::Local<v8::Context> context = context_.Get(isolate_);
  v8::Context::Scope context_scope(context);
  if (entry_depth_++ == 0) {
    ++entries_;
    std::lock_guard lock(busy_mutex_);
    busy_since_ = Clock::now();
  }
  try {
    function(context);
  } catch (...) {
    if (--entry_depth_ == 0) LeaveOutermost();
    throw;
  }
  if (--entry_depth_ == 0) LeaveOutermost();
  // Widgets whose objects were collected during the call are freed now, outside the collector.
  widget_binding::ReleaseCollected(isolate_);
}

void ScriptEnvironment::LeaveOutermost() {
  {
    std::lock_guard lock(busy_mutex_);
    if (busy_since_) busy_total_ += Clock::now() - *busy_since_;
    busy_since_.reset();
  }
  if (!dead_.load()) return;
  // Nothing of this instance's JavaScript is on the stack now: the termination that the heap
  // limit asked for has done its work, and the client's own work on the instance's objects
  // (the storage, the handles) may go on. No script runs here again.
  isolate_->CancelTerminateExecution();
  if (death_reported_) return;
  death_reported_ = true;
  Logger::Error("%s reached its script heap limit of %d MiB and is stopped for the rest of the run",
                EscapeLogText(owner_), static_cast<int>(kHeapLimitBytes >> 20));
  RequestTimerStop();
  events_.Clear();
}

bool ScriptEnvironment::RunWithTimeLimit(const ContextFunction& function) {
  if (!function) return true;
  if (IsDead()) return false;
  EngineHold hold(engine_mutex_);
  v8::Locker locker(isolate_);
  bool finished = false;
  Enter([&](v8::Local<v8::Context>) { finished = EnterWithTimeLimit(function); });
  return finished;
}

bool ScriptEnvironment::EnterWithTimeLimit(const ContextFunction& function) {
  // The heap limit may have been reached since the caller looked.
  if (IsDead()) return false;
  v8::Local<v8::Context> context = context_.Get(isolate_);
  // What the function's JavaScript throws and does not catch is reported (the message listener
  // logs it) and ends here, not in a caller's script.
  v8::TryCatch try_catch(isolate_);
  try_catch.SetVerbose(true);

  // The deadline starts now that the lock is held. A nested call runs under the deadline of the
  // outermost one, which alone arms the watchdog and settles its termination.
  const bool outermost = limit_depth_ == 0;
  if (outermost) limit_ticket_ = ScriptWatchdog::Instance().Arm(isolate_, kTimeLimit);
  ++limit_depth_;
  bool cut = false;
  // A termination that came for this call ends with it, while the try-catch block is alive:
  // the next call starts clean, also when the request came after the call's JavaScript had
  // returned already.
  auto settle = [&] {
    --limit_depth_;
    if (!outermost) return false;
    const bool terminated = ScriptWatchdog::Instance().Disarm(limit_ticket_, &cut);
    if (terminated) isolate_->CancelTerminateExecution();
    return terminated;
  };
  bool terminated = false;
  try {
    function(context);
  } catch (...) {
    settle();
    throw;
  }
  terminated = settle();
  if (terminated) {
    if (cut) {
      Logger::Info("%s: a running script was stopped for the end of the run", EscapeLogText(owner_));
    } else {
      error_lines_.Write("A script ran longer than %d seconds and was stopped",
                         static_cast<int>(kTimeLimit.count() / 1000));
    }
    return false;
  }
  if (IsDead()) return false;
  return outermost || !isolate_->IsExecutionTerminating();
}

void ScriptEnvironment::Execute(const std::string& source, const std::string& name,
                                const ResultCallback& callback) {
  RunInContext([&](v8::Local<v8::Context> context) {
    if (IsDead()) {
      if (callback) callback(v8::Undefined(isolate_), kHeapLimitText);
      return;
    }
    v8::TryCatch try_catch(isolate_);
    auto fail = [&](const std::string& error) {
      // A run stopped by the heap limit says so; the limit itself is logged once elsewhere.
      const std::string text = IsDead() ? std::string(kHeapLimitText) : error;
      if (!IsDead()) error_lines_.Write(unicode::Utf8ToUtf16(EscapeLogText(text)));
      if (callback) callback(v8::Undefined(isolate_), unicode::Utf8ToAnsi(text));
    };
    v8::Local<v8::String> code;
    v8::Local<v8::String> origin_name;
    if (!v8_text::TryNew(isolate_, source, &code) || !v8_text::TryNew(isolate_, name, &origin_name)) {
      fail("Script text too long");
      return;
    }
    v8::ScriptOrigin origin(isolate_, origin_name);
    v8::Local<v8::Script> script;
    if (!v8::Script::Compile(context, code, &origin).ToLocal(&script)) {
      fail(ExceptionText(context, try_catch));
      return;
    }
    v8::Local<v8::Value> result;
    if (!script->Run(context).ToLocal(&result)) {
      v8::HandleScope scope(isolate_);
      fail(ExceptionText(context, try_catch));
      return;
    }
    if (callback) callback(result, std::string());
  });
}

void ScriptEnvironment::LoadFile(const std::string& name, const ResultCallback& callback) {
  const std::filesystem::path path = std::filesystem::path(kScriptFolder) / name;
  std::string source;
  if (ReadScriptFile(path, &source)) {
    Execute(source, path.string(), callback);
    return;
  }
  if (callback) {
    RunInContext([&](v8::Local<v8::Context>) {
      callback(v8::Undefined(isolate_), "Error: " + path.string() + " No such file.");
    });
  }
}

std::string ScriptEnvironment::CompileCoffeeScript(const std::string& source,
                                                   const std::string& file_name) {
  std::string result = source;
  RunInContext([&](v8::Local<v8::Context>) {
    if (IsDead()) return;
    v8::Local<v8::Object> compiler;
    v8::Local<v8::Context> home;
    if (!FindCompiler(&compiler, &home)) return;
    // The compiler runs in its own context: what it makes there stays there.
    v8::Context::Scope home_scope(home);
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::Value> compile;
    if (!compiler->Get(home, v8_text::New(isolate_, "compile")).ToLocal(&compile) ||
        !compile->IsFunction()) {
      return;
    }
    // A file name keeps the compiler from making (and keeping) a source map for every call.
    v8::Local<v8::Object> options = v8::Object::New(isolate_);
    options->CreateDataProperty(home, v8_text::New(isolate_, "bare"), v8::True(isolate_))
        .FromMaybe(false);
    options->CreateDataProperty(home, v8_text::New(isolate_, "filename"), v8_text::New(isolate_, file_name))
        .FromMaybe(false);
    v8::Local<v8::Value> args[] = {v8_text::New(isolate_, source), options};
    v8::Local<v8::Value> compiled;
    if (compile.As<v8::Function>()->Call(home, home->Global(), 2, args).ToLocal(&compiled) &&
        compiled->IsString()) {
      result = v8_text::Utf8(isolate_, compiled.As<v8::String>());
    }
  });
  return result;
}

bool ScriptEnvironment::FindCompiler(v8::Local<v8::Object>* compiler,
                                     v8::Local<v8::Context>* home) {
  if (FromImage()) {
    // An instance past its heap limit runs no script any more, the compiler's included.
    if (!compiler_loaded_ && !IsDead()) LoadCompilerContext();
    if (compiler_context_.IsEmpty()) return false;
    *home = compiler_context_.Get(isolate_);
  } else {
    *home = context_.Get(isolate_);
  }
  v8::Local<v8::Value> value;
  if (!(*home)->Global()->GetPrivate(*home, script_libraries::CompilerKey(isolate_)).ToLocal(&value) ||
      !value->IsObject()) {
    return false;
  }
  *compiler = value.As<v8::Object>();
  return true;
}

void ScriptEnvironment::LoadCompilerContext() {
  // A context as every instance of the image starts with (Sugar in it), code generation from
  // strings off as in the environment's own.
  v8::Local<v8::Context> home = v8::Context::New(isolate_);
  if (home.IsEmpty()) return;
  unbounded_memory_paths::Remove(home);
  home->AllowCodeGenerationFromStrings(false);
  v8::Context::Scope home_scope(home);
  bool cut = false;
  script_libraries::LoadCompiler(home, kScriptFolder, kScriptFolder,
                                 [&](const std::string& source, const std::string& name) {
    v8::TryCatch try_catch(isolate_);
    if (script_libraries::CompileAndRun(home, source, name)) return;
    if (try_catch.HasTerminated() || !try_catch.CanContinue() || IsDead()) {
      cut = true;
      return;
    }
    // As for the library files of an instance without the image: only logged.
    error_lines_.Write(unicode::Utf8ToUtf16(EscapeLogText(ExceptionText(home, try_catch))));
  });
  if (cut) return;
  compiler_loaded_ = true;
  compiler_context_.Reset(isolate_, home);
}

void ScriptEnvironment::ParseJSON(const std::string& text, const ResultCallback& callback) {
  RunInContext([&](v8::Local<v8::Context> context) {
    if (IsDead()) return;
    v8::Local<v8::Value> json;
    if (!context->Global()->Get(context, v8_text::New(isolate_, "JSON")).ToLocal(&json) ||
        !json->IsObject()) {
      return;
    }
    v8::Local<v8::Value> result = v8::Undefined(isolate_);
    v8::Local<v8::Value> parse;
    v8::TryCatch try_catch(isolate_);
    if (json.As<v8::Object>()->Get(context, v8_text::New(isolate_, "parse")).ToLocal(&parse) &&
        parse->IsFunction()) {
      v8::Local<v8::Value> arg = v8_text::New(isolate_, text);
      v8::Local<v8::Value> parsed;
      if (parse.As<v8::Function>()->Call(context, global_.Get(isolate_), 1, &arg).ToLocal(&parsed)) {
        result = parsed;
      }
    }
    if (try_catch.HasTerminated()) return;
    if (callback) callback(result, std::string());
  });
}

std::string ScriptEnvironment::GetInfoText() {
  std::string text = "V8 Javascript Engine " + EngineVersion() + "\n";
  RunInContext([&](v8::Local<v8::Context>) {
    v8::Local<v8::Object> object;
    v8::Local<v8::Context> home;
    if (!FindCompiler(&object, &home)) return;
    v8::Context::Scope home_scope(home);
    v8::TryCatch try_catch(isolate_);
    bool has = false;
    v8::Local<v8::Value> version;
    std::string version_text;
    if (object->Has(home, v8_text::New(isolate_, "VERSION")).To(&has) && has &&
        object->Get(home, v8_text::New(isolate_, "VERSION")).ToLocal(&version) &&
        ValueToText(home, version, &version_text)) {
      text += "CoffeeScript " + version_text + "\n";
    }
  });
  text += "Sugar Library v1.2.5";
  return text;
}

std::string ScriptEnvironment::EngineVersion() { return v8::V8::GetVersion(); }

bool ScriptEnvironment::ValueToText(v8::Local<v8::Context> context, v8::Local<v8::Value> value,
                                    std::string* text) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::String> converted;
  if (!value.IsEmpty() && value->ToString(context).ToLocal(&converted)) {
    *text = v8_text::Utf8(isolate, converted);
    return true;
  }
  if (try_catch.HasTerminated()) {
    *text = kLimitExceededText;
    try_catch.ReThrow();
    return false;
  }
  // The conversion's own error, when that converts; a second failure gives a fixed text.
  v8::Local<v8::Value> error = try_catch.Exception();
  v8::Local<v8::String> error_text;
  if (!error.IsEmpty() && !error->IsSymbol() && error->ToString(context).ToLocal(&error_text)) {
    *text = v8_text::Utf8(isolate, error_text);
  } else {
    *text = "(unprintable error)";
  }
  if (try_catch.HasTerminated()) try_catch.ReThrow();
  return false;
}

int ScriptEnvironment::AddReleaseHook(std::function<void()> release) {
  std::lock_guard lock(hooks_mutex_);
  const int id = next_hook_id_++;
  release_hooks_.emplace(id, std::move(release));
  return id;
}

void ScriptEnvironment::RemoveReleaseHook(int id) {
  std::lock_guard lock(hooks_mutex_);
  release_hooks_.erase(id);
}

// Script members.

void ScriptEnvironment::Print(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Value> value = args.Length() > 0 ? args[0] : v8::Undefined(isolate).As<v8::Value>();
  v8::Local<v8::String> text;
  // A value without a string form (a Symbol, an object without a prototype) throws to the
  // script, as the string conversion does.
  if (!value->ToString(context).ToLocal(&text)) return;
  ScriptEnvironment* env = EnvironmentOf(args);
  if (!env->print_lines_.Take()) return;
  // Escaped and cut as a log line is: a script's text cannot steer the terminal or forge lines.
  const std::string line =
      unicode::Utf8ToAnsi(EscapeLogText(v8_text::Utf8(isolate, text), kMaxPrintLineBytes)) + "\n";
  std::lock_guard lock(print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void ScriptEnvironment::Info(const v8::FunctionCallbackInfo<v8::Value>& args) {
  args.GetReturnValue().Set(v8_text::New(args.GetIsolate(), EnvironmentOf(args)->GetInfoText()));
}

void ScriptEnvironment::OnMessage(v8::Local<v8::Message> message, v8::Local<v8::Value> data) {
  if (!data.IsEmpty() && data->IsExternal() &&
      !static_cast<ScriptEnvironment*>(data.As<v8::External>()->Value())->error_lines_.Take()) {
    return;
  }
  v8::Isolate* isolate = message->GetIsolate();
  const std::optional<std::string> text = v8_text::TryUtf8(isolate, message->Get());
  const std::string resource = v8_text::Utf8(isolate, message->GetScriptResourceName());
  int line = 0;
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (!context.IsEmpty()) line = message->GetLineNumber(context).FromMaybe(0);
  // Each text as far as its first NUL: the line stays one line.
  Logger::Error("%s (%s:%d)", EscapeLogText(text ? text->c_str() : "(unprintable error)"),
                EscapeLogText(resource.c_str()), line);
}

// The environment's thread.

ScriptThread::Clock::time_point ScriptEnvironment::RunPass() {
  RunEvents();
  return timers_.RunDue([this] { YieldToFrame(); });
}

void ScriptEnvironment::RunEvents() {
  events_.RunWaiting([this] { return thread_.StopRequested() || IsDead(); }, [this] { YieldToFrame(); });
  if (IsDead()) events_.Clear();
}
