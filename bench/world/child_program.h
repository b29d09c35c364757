#pragma once
// A program that the bench runs beside itself (the feeders, the render bench): started without
// a shell, its standard input a pipe that the bench holds (closing it tells the child to end),
// its standard output a pipe that the bench reads line by line, its standard error the bench's.
// The destructor closes the input, waits a moment, then ends the child with SIGTERM and SIGKILL.
// One thread at a time.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProgram {
 public:
  // argv[0] is the program's path. `environment` entries (NAME=value) are added to the bench's.
  ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // The next line of the child's output (without the newline), or nothing when none came in
  // time or the output ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Everything the child writes until its output ends.
  std::string ReadAll(std::chrono::milliseconds timeout);
  // The exit code once the child ended within the time (minus the signal number when a signal
  // ended it).
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> exit_code_;
};
