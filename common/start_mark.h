#pragma once
// The mark by which a server knows that a client started it: the client puts one variable into
// the environment of the server it starts, and the server takes it out of its own environment at
// once. A server that carries the mark belongs to a client, whatever the timing: when that
// client's presence object is already gone, the client has ended and the server stops instead of
// running on by itself. The mark carries no data beyond that; a value other than the client's is
// not a mark.
//
// Threads: TakeStartMark changes the process environment and is called before any thread starts.
#include <string>
#include <vector>

namespace presence {

inline constexpr char kStartMarkVariable[] = "QQO_STARTED_BY_CLIENT";
inline constexpr char kStartMarkValue[] = "1";

// The environment for the server a client starts: the given one ("NAME=value" entries, ending in
// a null pointer) without any variable of the mark's name, followed by the mark.
std::vector<std::string> EnvironmentWithStartMark(const char* const* environment);

enum class StartMark {
  kNone,     // no variable of the mark's name
  kClient,   // the mark a client sets
  kForeign,  // a variable of that name with another value: not a mark
};

// What this process's environment holds under the mark's name; the variable is removed, so that
// nothing this process starts inherits it.
StartMark TakeStartMark();

}  // namespace presence
