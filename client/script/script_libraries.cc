#include "client/script/script_libraries.h"

#include "client/v8_text.h"

namespace script_libraries {

namespace {

// Moves the global CoffeeScript to the hidden value: from here on only the client reaches it.
void HideCompiler(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::String> name = v8_text::New(isolate, "CoffeeScript");
  bool has = false;
  if (!global->Has(context, name).To(&has) || !has) return;
  v8::Local<v8::Value> value;
  v8::Local<v8::Object> object;
  if (!global->Get(context, name).ToLocal(&value) || !value->ToObject(context).ToLocal(&object)) {
    return;
  }
  global->SetPrivate(context, CompilerKey(isolate), object).FromMaybe(false);
  global->Delete(context, name).FromMaybe(false);
}

}  // namespace

bool CompileAndRun(v8::Local<v8::Context> context, const std::string& source, const std::string& name) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::String> code;
  v8::Local<v8::String> origin_name;
  v8::Local<v8::Script> script;
  if (!v8_text::TryNew(isolate, source, &code) || !v8_text::TryNew(isolate, name, &origin_name)) {
    return false;
  }
  v8::ScriptOrigin origin(isolate, origin_name);
  return v8::Script::Compile(context, code, &origin).ToLocal(&script) && !script->Run(context).IsEmpty();
}

v8::Local<v8::Private> CompilerKey(v8::Isolate* isolate) {
  return v8::Private::ForApi(isolate, v8_text::New(isolate, "CoffeeScript"));
}

void Load(v8::Local<v8::Context> context, const std::filesystem::path& folder,
          const std::string& origin_folder, const SourceRunner& run) {
  LoadCompiler(context, folder, origin_folder, run);
  LoadSugar(folder, origin_folder, run);
}

void LoadCompiler(v8::Local<v8::Context> context, const std::filesystem::path& folder,
                  const std::string& origin_folder, const SourceRunner& run) {
  std::string source;
  if (ReadScriptFile(folder / kCoffeeScriptFile, &source)) {
    // The compiler is a classic script whose top level declares its helper functions. The
    // wrapper starts on the file's first line, so line numbers stay those of the file.
    run("(function () {" + source + "\n}).call(this);", origin_folder + "/" + kCoffeeScriptFile);
  }
  HideCompiler(context);
}

void LoadSugar(const std::filesystem::path& folder, const std::string& origin_folder,
               const SourceRunner& run) {
  std::string source;
  if (ReadScriptFile(folder / kSugarFile, &source)) {
    run(source, origin_folder + "/" + kSugarFile);
  }
}

void Refresh(const SourceRunner& run) {
  // Sugar's offset between summer and winter time, as Sugar itself works it out.
  run("if (typeof Date.DSTOffset === 'number') {"
      "  Date.DSTOffset = (new Date(2E3, 6, 1).getTimezoneOffset() -"
      "                    new Date(2E3, 0, 1).getTimezoneOffset()) * 60 * 1E3;"
      "}",
      "(library refresh)");
}

}  // namespace script_libraries
