/*
 * Whole-file helpers: an unreadable file reads as empty, and a write fails the test only after
 * close, so an error in the last flush is counted too.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  // Missing folders are made first, or the stream could not open the file.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}
