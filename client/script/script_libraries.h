#pragma once
// The two library scripts of every environment: the CoffeeScript compiler (hidden from the
// scripts, reached by the client through a private value of a global object) and Sugar, which
// extends the built-in prototypes of the context before any card code runs. The same code loads
// them into an environment from their files and Sugar into the prepared image at build time
// (tools/script_image), so that both give the same context. An environment made from the image
// loads the compiler from its file when it is first asked for, into a context of its own
// (script_environment.h).
#include <v8.h>

#include <filesystem>
#include <functional>
#include <string>

#include "client/script/script_file.h"

namespace script_libraries {

// Where the client finds them, relative to its working folder.
constexpr const char* kFolder = "resources/js";
// File names under the script folder, in load order.
constexpr const char* kCoffeeScriptFile = "coffee-script.js";
constexpr const char* kSugarFile = "sugar-1.2.5.min.js";
constexpr const char* kFiles[] = {kCoffeeScriptFile, kSugarFile};

// Compiles and runs a source text in the current context with the name as its origin (the
// runner reports its own errors).
using SourceRunner = std::function<void(const std::string& source, const std::string& name)>;

// Loads both libraries from `folder` into the context (entered by the caller), naming each
// script `origin_folder`/<file> in errors and stack traces: LoadCompiler, then LoadSugar. A
// missing file is left out silently: without the compiler there is no hidden value, without
// Sugar the prototypes stay as they are.
void Load(v8::Local<v8::Context> context, const std::filesystem::path& folder,
          const std::string& origin_folder, const SourceRunner& run);
// The compiler alone. It runs inside a function scope, so that only the global CoffeeScript it
// sets is left behind, and is then moved to the hidden value.
void LoadCompiler(v8::Local<v8::Context> context, const std::filesystem::path& folder,
                  const std::string& origin_folder, const SourceRunner& run);
// Sugar alone.
void LoadSugar(const std::filesystem::path& folder, const std::string& origin_folder,
               const SourceRunner& run);

// Compiles and runs a library's source in the context (entered by the caller), naming it `name`
// in errors and stack traces. False when either step failed: the exception is then in the
// caller's TryCatch.
bool CompileAndRun(v8::Local<v8::Context> context, const std::string& source, const std::string& name);

// The private key of the hidden compiler on the global object.
v8::Local<v8::Private> CompilerKey(v8::Isolate* isolate);

// What the libraries work out from the machine at load time (Sugar's Date.DSTOffset, from the
// local time zone), worked out again for this machine: a context that comes from an image made
// elsewhere starts with the values of the machine that made it. Runs in the current context.
void Refresh(const SourceRunner& run);

}  // namespace script_libraries
