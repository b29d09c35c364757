#pragma once
// What the engine offers a script that keeps memory outside both of an environment's bounds
// (its heap limit and the buffer bound of its allocator, bounded_allocator.h), taken out of a
// context before any script runs in it.
//
// The engine hands every array buffer (plain or shared, and every view over one) to the
// environment's allocator, so those are counted. Two paths are not, and no API of a card
// needs either, so a context has neither:
// - `WebAssembly`: a memory reserves its pages itself (up to 4 GiB each, and 10 GiB of address
//   space), and its modules' code lives outside the heap too;
// - `Intl`: each formatter, collator or segmenter keeps its native objects (about 20 KB) while
//   a script holds a small wrapper on the heap, so a card at its heap limit could keep
//   gigabytes. toLocaleString and localeCompare still work: what they make lasts one call.
// (Resizable and growable buffers, which reserve their room the same way, are not enabled in
// this engine; the tests hold that.)
//
// Threads: the thread that holds the context's engine lock.
#include <v8.h>

namespace unbounded_memory_paths {

// Removes them from the context's global object.
void Remove(v8::Local<v8::Context> context);

}  // namespace unbounded_memory_paths
