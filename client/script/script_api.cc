/*
 * Each setter hands Define a small definer that puts one member on the object Define reaches.
 * Define walks the path inside the environment's context, under its lock, and makes plain objects
 * for missing pieces. Any failed engine step ends the walk silently, so nothing is defined.
 */
#include "client/script/script_api.h"

#include <functional>

#include "client/script/script_environment.h"
#include "client/v8_text.h"

namespace ScriptApi {
namespace {

// Walks the objects named by the path's pieces before its last (making the missing ones) and
// hands the object reached and the member name to the definer.
void Define(ScriptEnvironment& environment, const std::string& path,
            const std::function<void(v8::Local<v8::Context>, v8::Local<v8::Object>,
                                     v8::Local<v8::String>)>& define) {
  environment.RunInContext([&](v8::Local<v8::Context> context) {
    v8::Isolate* isolate = context->GetIsolate();
    v8::Local<v8::Object> current = context->Global();
    size_t start = 0;
    // For "UI.DOCKING_LEFT" the loop runs once: name "UI", start becomes 3, and the next search
    // finds no dot, so the definer gets "DOCKING_LEFT". A path without a dot defines the member on
    // the global object itself.
    for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
      v8::Local<v8::String> name = v8_text::New(isolate, path.substr(start, dot - start));
      start = dot + 1;
      bool has = false;
      if (!current->Has(context, name).To(&has)) return;
      if (!has && current->Set(context, name, v8::Object::New(isolate)).IsNothing()) return;
      v8::Local<v8::Value> next;
      if (!current->Get(context, name).ToLocal(&next)) return;
      // An existing piece that holds undefined or null cannot convert to an object, so the walk
      // stops there.
      if (!next->ToObject(context).ToLocal(&current)) return;
    }
    define(context, current, v8_text::New(isolate, path.substr(start)));
  });
}

}  // namespace

void SetFunction(ScriptEnvironment& environment, const std::string& path,
                 v8::FunctionCallback callback, v8::Local<v8::Value> data) {
  Define(environment, path, [&](auto context, auto object, auto name) {
    v8::Local<v8::Function> function;
    if (v8::FunctionTemplate::New(context->GetIsolate(), callback, data)
            ->GetFunction(context)
            .ToLocal(&function)) {
      // The result of Set is dropped: a failed definition leaves the object unchanged, with no
      // report to the caller.
      object->Set(context, name, function).FromMaybe(false);
    }
  });
}

void SetAccessor(ScriptEnvironment& environment, const std::string& path,
                 v8::AccessorNameGetterCallback getter, v8::AccessorNameSetterCallback setter,
                 v8::Local<v8::Value> data) {
  Define(environment, path, [&](auto context, auto object, auto name) {
    // The accessor goes directly on the object reached, not on a template, so only that one object
    // carries it.
    object->SetAccessor(context, name, getter, setter, data).FromMaybe(false);
  });
}

void SetValue(ScriptEnvironment& environment, const std::string& path, v8::Local<v8::Value> value) {
  Define(environment, path, [&](auto context, auto object, auto name) {
    object->Set(context, name, value).FromMaybe(false);
  });
}

void SetInteger(ScriptEnvironment& environment, const std::string& path, int32_t value) {
  Define(environment, path, [&](auto context, auto object, auto name) {
    object->Set(context, name, v8::Integer::New(context->GetIsolate(), value)).FromMaybe(false);
  });
}

}  // namespace ScriptApi
