#pragma once
// Reading a line that another process writes to a pipe, within a time.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "tests/support/deadline.h"

// The next line on `fd` without its newline, read a byte at a time so that nothing after it is
// taken from the pipe; nothing when the time ran out or the pipe ended (or failed) first.
inline std::optional<std::string> ReadLineWithin(int fd, const Deadline& deadline) {
  std::string line;
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, deadline.PollMs());
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return std::nullopt;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

inline std::optional<std::string> ReadLineWithin(int fd, std::chrono::milliseconds timeout) {
  return ReadLineWithin(fd, Deadline(timeout));
}
