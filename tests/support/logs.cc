#include "tests/support/logs.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/logger.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

// A missing or unreadable folder leaves `ec` set and the listing empty, which gives the empty
// string. Sorting makes the order of the text follow the file names.
std::string ReadLogs(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& f : files) text += ReadWholeFile(f);
  return text;
}

namespace {

const fs::path& LogPath() {
  // Runs once per process. The working folder is switched to a folder of this process's own while
  // the first message opens the logger's file, and then switched back. Reading the path must come
  // before that switch back.
  static const fs::path path = [] {
    const fs::path start = fs::current_path();
    const fs::path own = start / "process_logs" / std::to_string(::getpid());
    fs::create_directories(own);
    fs::current_path(own);
    Logger::Info("test process starts");
    const fs::path log = Logger::GetLogFilePath();
    fs::current_path(start);
    return log;
  }();
  return path;
}

}  // namespace

std::string LogText() { return ReadWholeFile(LogPath()); }
