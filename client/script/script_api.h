#pragma once
// Places native functions, accessors and values at dotted paths of an environment's global
// object ("UI.DOCKING_LEFT"): every object along the path is made when missing. Members get no
// attributes, so scripts may overwrite or delete them.
#include <v8.h>

#include <cstdint>
#include <string>

class ScriptEnvironment;

namespace ScriptApi {

void SetFunction(ScriptEnvironment& environment, const std::string& path,
                 v8::FunctionCallback callback, v8::Local<v8::Value> data);
void SetAccessor(ScriptEnvironment& environment, const std::string& path,
                 v8::AccessorNameGetterCallback getter, v8::AccessorNameSetterCallback setter,
                 v8::Local<v8::Value> data);
void SetValue(ScriptEnvironment& environment, const std::string& path, v8::Local<v8::Value> value);
void SetInteger(ScriptEnvironment& environment, const std::string& path, int32_t value);

}  // namespace ScriptApi
