/*
 * Reads what was appended after the saved byte offset and splits it at line feeds. An unfinished
 * last line stays in partial_ until a later call completes it.
 */
#include "tests/support/client/file_tail.h"

#include <fstream>
#include <iterator>

std::vector<std::string> FileTail::NewLines() {
  std::vector<std::string> lines;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset_));
  const std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  offset_ += more.size();
  partial_ += more;
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(partial_.substr(start, end - start));
  }
  partial_.erase(0, start);
  return lines;
}
