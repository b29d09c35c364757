// Makes the prepared image of the card engine's libraries: a startup snapshot whose default
// context holds Sugar, loaded by the same code that loads it into an environment from its file
// (client/script/script_libraries.h). The compiler is left out: few instances ever use it, and
// every instance would pay for deserializing it (it is two thirds of the image); an instance
// made from the image loads it when it is first asked for (client/script/script_environment.h).
//
//   script_image <folder of the library files> <image file to write>
//
// Fails (and writes nothing) when a library script raises an error.
#include <libplatform/libplatform.h>
#include <v8.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "client/script/script_image.h"
#include "client/script/script_libraries.h"
#include "client/v8_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <library folder> <image file>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::filesystem::path output = argv[2];
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  v8::V8::Initialize();

  bool failed = false;
  v8::StartupData snapshot{};
  {
    v8::SnapshotCreator creator;
    v8::Isolate* isolate = creator.GetIsolate();
    {
      v8::HandleScope handle_scope(isolate);
      v8::Local<v8::Context> context = v8::Context::New(isolate);
      v8::Context::Scope context_scope(context);
      // As in every environment, the libraries load with code generation from strings off.
      context->AllowCodeGenerationFromStrings(false);
      script_libraries::LoadSugar(
          folder, script_libraries::kFolder,
          [&](const std::string& source, const std::string& name) {
            v8::TryCatch try_catch(isolate);
            if (script_libraries::CompileAndRun(context, source, name)) return;
            const std::optional<std::string> error = v8_text::TryUtf8(isolate, try_catch.Exception());
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error ? error->c_str() : "(no text)");
            failed = true;
          });
      creator.SetDefaultContext(context);
    }
    // Compiled functions keep their code, so a card does not compile them again.
    snapshot = creator.CreateBlob(v8::SnapshotCreator::FunctionCodeHandling::kKeep);
  }
  std::string error;
  const bool written = !failed && ScriptImage::Write(output, folder, snapshot, &error);
  if (!failed && !written) std::fprintf(stderr, "%s: %s\n", output.c_str(), error.c_str());
  delete[] snapshot.data;
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  return written ? 0 : 1;
}
