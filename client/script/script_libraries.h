#pragma once
// The two library scripts that every environment's context holds before any card code runs:
// the CoffeeScript compiler (hidden from the scripts, reached by the client through a private
// value of the global object) and Sugar, which extends the built-in prototypes. The same code
// loads them into an environment from their files and into the prepared image at build time
// (tools/script_image), so that both give the same context.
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
// script `origin_folder`/<file> in errors and stack traces. A missing file is left out
// silently: without the compiler there is no hidden value, without Sugar the prototypes stay
// as they are. The compiler runs inside a function scope, so that only the global
// CoffeeScript it sets is left behind, and is then moved to the hidden value.
void Load(v8::Local<v8::Context> context, const std::filesystem::path& folder,
          const std::string& origin_folder, const SourceRunner& run);

// The private key of the hidden compiler on the global object.
v8::Local<v8::Private> CompilerKey(v8::Isolate* isolate);

// What the libraries work out from the machine at load time (Sugar's Date.DSTOffset, from the
// local time zone), worked out again for this machine: a context that comes from an image made
// elsewhere starts with the values of the machine that made it. Runs in the current context.
void Refresh(const SourceRunner& run);

}  // namespace script_libraries
