#pragma once
// A text file that another process writes, read line by line as it grows: each call hands the
// lines completed since the last one, and keeps a line still being written for the next.
// One thread at a time.
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class FileTail {
 public:
  explicit FileTail(std::filesystem::path file) : file_(std::move(file)) {}

  // The complete lines added since the last call, without their line feeds; none while the
  // file does not exist.
  std::vector<std::string> NewLines();

 private:
  std::filesystem::path file_;
  std::size_t offset_ = 0;
  std::string partial_;  // the line being written
};
