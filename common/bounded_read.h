#pragma once
// Reading what a file holds up to a bound: the rest of a stream, in pieces, and never more than
// one byte past the bound, so that a caller tells a file that is too long from one at the bound
// without reading the whole of it (or holding more than the bound and one piece).
//
// Threads: any (no shared state).
#include <cstddef>
#include <istream>
#include <string>

// Replaces `text` with at most `limit` + 1 bytes of the rest of the stream.
// `text` longer than `limit` afterwards means the stream had more. False when the stream failed
// while it was read (a read error, not its end).
bool ReadUpTo(std::istream& in, std::size_t limit, std::string* text);
