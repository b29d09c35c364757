#pragma once
// One sandbox in which scripts run: its own engine instance (isolate) and one context in it.
// Every entry into the instance goes through RunInContext, which takes the instance's lock
// (re-entrant for the thread that holds it), enters the isolate, opens a handle scope and
// enters the context.
#include <v8.h>

#include <functional>
#include <memory>
#include <string>

class ScriptEnvironment {
 public:
  // Receives the result of a script, or undefined and a non-empty error text.
  using ResultCallback = std::function<void(v8::Local<v8::Value>, const std::string&)>;
  using ContextFunction = std::function<void(v8::Local<v8::Context>)>;

  ScriptEnvironment();
  ~ScriptEnvironment();
  ScriptEnvironment(const ScriptEnvironment&) = delete;
  ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

  // Calls the function on this thread inside the environment. An empty function does nothing.
  void RunInContext(const ContextFunction& function);
  // Compiles and runs a source text (UTF-8) in the context. A compile or run error is logged
  // and handed to the callback.
  void Execute(const std::string& source, const std::string& name, const ResultCallback& callback);

  v8::Isolate* isolate() const { return isolate_; }

 private:
  v8::Global<v8::Context> context_;
  v8::Global<v8::Object> global_;
  v8::Isolate* isolate_ = nullptr;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
};
