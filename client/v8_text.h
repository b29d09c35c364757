#pragma once
// Texts between the client and the script engine: UTF-8 text to an engine string and back. The
// widgets (client/ui) and the cards (client/script) both use it.
//
// Threads: the caller's, inside the engine instance of `isolate` (its lock held, a handle scope
// open).
#include <v8.h>

#include <optional>
#include <string>
#include <string_view>

namespace v8_text {

// The UTF-8 text as an engine string, or the empty string when the engine refuses it (a text
// longer than its longest string).
v8::Local<v8::String> New(v8::Isolate* isolate, std::string_view text);
// The same, false (and `string` left alone) when the engine refuses the text.
bool TryNew(v8::Isolate* isolate, std::string_view text, v8::Local<v8::String>* string);
// An internalized engine string, for the names of members, classes and globals.
v8::Local<v8::String> Name(v8::Isolate* isolate, std::string_view name);

// The value's string form as UTF-8 (the engine's ToString; an exception it throws is caught and
// dropped), or nothing when there is none (an empty handle, a Symbol, a toString that throws).
std::optional<std::string> TryUtf8(v8::Isolate* isolate, v8::Local<v8::Value> value);
// The same, the empty text when there is none.
std::string Utf8(v8::Isolate* isolate, v8::Local<v8::Value> value);

}  // namespace v8_text
