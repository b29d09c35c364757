#include "client/script/unbounded_memory_paths.h"

#include "client/v8_text.h"

namespace unbounded_memory_paths {

void Remove(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope handle_scope(isolate);
  // The engine installs them configurable; deleting leaves no other way to their constructors.
  for (const char* name : {"WebAssembly", "Intl"}) {
    context->Global()->Delete(context, v8_text::New(isolate, name)).FromMaybe(false);
  }
}

}  // namespace unbounded_memory_paths
