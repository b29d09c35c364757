#include "client/script/script_environment.h"

#include <libplatform/libplatform.h>

#include <mutex>

#include "client/ui/widget_binding.h"
#include "common/logger.h"
#include "common/unicode.h"

namespace {

// The engine is set up once per process, at the first environment, and never torn down.
void InitializeEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    static std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform.get());
    v8::V8::Initialize();
  });
}

std::string ExceptionText(v8::Isolate* isolate, const v8::TryCatch& try_catch) {
  if (try_catch.HasTerminated() || !try_catch.CanContinue()) return "Execution limit exceeded.";
  v8::String::Utf8Value text(isolate, try_catch.Exception());
  return *text ? std::string(*text, text.length()) : std::string("(unprintable error)");
}

}  // namespace

ScriptEnvironment::ScriptEnvironment() {
  InitializeEngine();
  allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator_.get();
  isolate_ = v8::Isolate::New(params);

  v8::Locker locker(isolate_);
  v8::Isolate::Scope isolate_scope(isolate_);
  v8::HandleScope handle_scope(isolate_);
  v8::Local<v8::Context> context = v8::Context::New(isolate_);
  context_.Reset(isolate_, context);
  global_.Reset(isolate_, context->Global());
  // Scripts may not compile source text at run time (eval, new Function).
  context->AllowCodeGenerationFromStrings(false);
}

ScriptEnvironment::~ScriptEnvironment() {
  {
    v8::Locker locker(isolate_);
    v8::Isolate::Scope isolate_scope(isolate_);
    v8::HandleScope handle_scope(isolate_);
    // The engine runs no weak callbacks when it is torn down: the widgets go first.
    widget_binding::ReleaseAll(isolate_);
    global_.Reset();
    context_.Reset();
  }
  isolate_->Dispose();
}

void ScriptEnvironment::RunInContext(const ContextFunction& function) {
  if (!function) return;
  v8::Locker locker(isolate_);
  v8::Isolate::Scope isolate_scope(isolate_);
  v8::HandleScope handle_scope(isolate_);
  v8::Local<v8::Context> context = context_.Get(isolate_);
  v8::Context::Scope context_scope(context);
  function(context);
  // Widgets whose objects were collected during the call are freed now, outside the collector.
  widget_binding::ReleaseCollected(isolate_);
}

void ScriptEnvironment::Execute(const std::string& source, const std::string& name,
                                const ResultCallback& callback) {
  RunInContext([&](v8::Local<v8::Context> context) {
    v8::TryCatch try_catch(isolate_);
    auto fail = [&](const std::string& text) {
      Logger::Error(unicode::Utf8ToUtf16(text));
      if (callback) callback(v8::Undefined(isolate_), unicode::Utf8ToAnsi(text));
    };
    v8::Local<v8::String> code;
    v8::Local<v8::String> origin_name;
    if (!v8::String::NewFromUtf8(isolate_, source.data(), v8::NewStringType::kNormal,
                                 static_cast<int>(source.size()))
             .ToLocal(&code) ||
        !v8::String::NewFromUtf8(isolate_, name.data(), v8::NewStringType::kNormal,
                                 static_cast<int>(name.size()))
             .ToLocal(&origin_name)) {
      fail("Script text too long");
      return;
    }
    v8::ScriptOrigin origin(isolate_, origin_name);
    v8::Local<v8::Script> script;
    if (!v8::Script::Compile(context, code, &origin).ToLocal(&script)) {
      fail(ExceptionText(isolate_, try_catch));
      return;
    }
    v8::Local<v8::Value> result;
    if (!script->Run(context).ToLocal(&result)) {
      v8::HandleScope scope(isolate_);
      fail(ExceptionText(isolate_, try_catch));
      return;
    }
    if (callback) callback(result, std::string());
  });
}
