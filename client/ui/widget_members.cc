#include "client/ui/widget_members.h"

#include <algorithm>

namespace widget_members {

std::optional<int32_t> ToInt32(v8::Local<v8::Context> context, v8::Local<v8::Value> value) {
  int64_t v = 0;
  if (!value->IntegerValue(context).To(&v)) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

std::optional<int32_t> ToMeasure(v8::Local<v8::Context> context, v8::Local<v8::Value> value) {
  int64_t v = 0;
  if (!value->IntegerValue(context).To(&v)) return std::nullopt;
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, -int64_t{kMaxScriptMeasure}, int64_t{kMaxScriptMeasure}));
}

bool ToBool(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  return value->BooleanValue(isolate);
}

void AddMethod(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance, const char* name,
               v8::FunctionCallback callback) {
  instance->Set(v8_text::Name(isolate, name), v8::FunctionTemplate::New(isolate, callback));
}

}  // namespace widget_members
