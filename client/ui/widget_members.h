#pragma once
// Building blocks of the widgets' script members: finding the receiver's widget, and the
// integer and boolean conversions of the accessors.
#include <v8.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "client/ui/widget_binding.h"
#include "client/v8_text.h"

class UIBase;

namespace widget_members {

// ECMAScript ToInteger (a 64-bit integer; NaN gives 0), then its low 32 bits as a signed
// integer. Nothing when the conversion throws (a valueOf that throws): the field stays as it is.
std::optional<int32_t> ToInt32(v8::Local<v8::Context> context, v8::Local<v8::Value> value);
// ECMAScript ToBoolean.
bool ToBool(v8::Isolate* isolate, v8::Local<v8::Value> value);

// The receiver's widget as the class W, or null when the receiver is not a widget object of
// that class.
template <class W>
std::shared_ptr<W> Receiver(v8::Isolate* isolate, v8::Local<v8::Value> receiver) {
  return std::dynamic_pointer_cast<W>(widget_binding::GetWidget(isolate, receiver));
}

template <class W, int32_t W::*Field>
void GetInt32(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (auto w = Receiver<W>(info.GetIsolate(), info.Holder())) {
    info.GetReturnValue().Set((*w).*Field);
  }
}

// Sizes and positions that scripts set stay within this distance of 0, so that the sums and
// differences that layout, frames and list thumbs make of them never leave the int range.
constexpr int32_t kMaxScriptMeasure = 1000000;
// ECMAScript ToInteger clamped to +-kMaxScriptMeasure (NaN gives 0, the infinities the
// bounds). Nothing when the conversion throws.
std::optional<int32_t> ToMeasure(v8::Local<v8::Context> context, v8::Local<v8::Value> value);

template <class W, int32_t W::*Field, bool kMeasure>
void SetInt32(v8::Local<v8::String>, v8::Local<v8::Value> value,
              const v8::PropertyCallbackInfo<void>& info) {
  auto w = Receiver<W>(info.GetIsolate(), info.Holder());
  if (!w) return;
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  if (auto v = kMeasure ? ToMeasure(context, value) : ToInt32(context, value)) (*w).*Field = *v;
}

// A size or position: the value as an integer, clamped to +-kMaxScriptMeasure.
template <class W, int32_t W::*Field>
void AddInt32Accessor(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance,
                      const char* name) {
  instance->SetAccessor(v8_text::Name(isolate, name), GetInt32<W, Field>, SetInt32<W, Field, true>);
}

// Bits (docking flags): the value's low 32 bits as they are.
template <class W, int32_t W::*Field>
void AddBitsAccessor(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance,
                     const char* name) {
  instance->SetAccessor(v8_text::Name(isolate, name), GetInt32<W, Field>, SetInt32<W, Field, false>);
}

void AddMethod(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance, const char* name,
               v8::FunctionCallback callback);

}  // namespace widget_members
