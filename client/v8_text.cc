#include "client/v8_text.h"

namespace v8_text {
namespace {

v8::MaybeLocal<v8::String> Make(v8::Isolate* isolate, std::string_view text,
                                v8::NewStringType type) {
  // The engine takes a length of int: a longer text is refused here, not cut.
  if (text.size() > static_cast<size_t>(v8::String::kMaxLength)) {
    return v8::MaybeLocal<v8::String>();
  }
  return v8::String::NewFromUtf8(isolate, text.data(), type, static_cast<int>(text.size()));
}

}  // namespace

v8::Local<v8::String> New(v8::Isolate* isolate, std::string_view text) {
  return Make(isolate, text, v8::NewStringType::kNormal).FromMaybe(v8::String::Empty(isolate));
}

bool TryNew(v8::Isolate* isolate, std::string_view text, v8::Local<v8::String>* string) {
  return Make(isolate, text, v8::NewStringType::kNormal).ToLocal(string);
}

v8::Local<v8::String> Name(v8::Isolate* isolate, std::string_view name) {
  return Make(isolate, name, v8::NewStringType::kInternalized)
      .FromMaybe(v8::String::Empty(isolate));
}

std::optional<std::string> TryUtf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value utf8(isolate, value);
  if (*utf8 == nullptr) return std::nullopt;
  return std::string(*utf8, static_cast<size_t>(utf8.length()));
}

std::string Utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  return TryUtf8(isolate, value).value_or(std::string());
}

}  // namespace v8_text
