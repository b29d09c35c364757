#pragma once
// The engine's default array buffer allocator with a bound on what the buffers of one engine
// instance hold together: past it an allocation fails, which the engine turns into a
// RangeError for the script that asked ("Array buffer allocation failed").
//
// The engine library is built without run-time type information, so the class that derives
// from its allocator lives in a translation unit built the same way (see CMakeLists.txt); only
// this factory is seen elsewhere.
//
// Threads: the allocator is called by whichever thread runs the instance's scripts, and by the
// engine's own threads when it frees buffers; its count is atomic.
#include <v8.h>

#include <cstddef>
#include <memory>

std::unique_ptr<v8::ArrayBuffer::Allocator> NewBoundedAllocator(size_t limit_bytes);
