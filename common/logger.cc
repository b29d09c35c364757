#include "common/logger.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <poll.h>
#include <unistd.h>

#include "common/unicode.h"

namespace {
std::string TimeText(const boost::posix_time::ptime& t) {
  return boost::posix_time::to_iso_extended_string(
      boost::posix_time::ptime(t.date(), boost::posix_time::seconds(t.time_of_day().total_seconds())));
}

// "log_<time>" with ':' as '_' (a file name on every system), then `suffix` and ".txt".
std::string FileNameAt(const std::string& time, const std::string& suffix) {
  std::string name = "log_" + time;
  for (char& c : name) {
    if (c == ':') c = '_';
  }
  return name + suffix + ".txt";
}

std::string Line(std::string_view prefix, const std::string& message) {
  std::string line = Logger::GetTimeString();
  line += ">  ";
  line += prefix;
  line += message;
  line += '\n';
  return line;
}
}  // namespace

Logger::Logger() {
  file_name_ = FileNameAt(GetTimeString(), "");
  std::error_code ec;
  directory_ = std::filesystem::absolute(GetLogDirectory(), ec).lexically_normal();
  if (ec) directory_ = GetLogDirectory();
  if (!std::filesystem::is_directory(directory_, ec)) std::filesystem::create_directory(directory_, ec);
  // Appending keeps the lines of an earlier run that started within the same second.
  OpenFile(std::ios::app);
}

void Logger::OpenFile(std::ios::openmode mode) {
  file_.open(directory_ / file_name_, std::ios::out | std::ios::binary | mode);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(directory_ / file_name_, ec);
  file_bytes_ = ec ? 0 : size;
  files_.push_back(file_name_);
}

Logger::~Logger() = default;

Logger& Logger::Instance() {
  static Logger instance;  // thread-safe creation on first use, destroyed at exit
  return instance;
}

std::string Logger::GetTimeString() {
  return TimeText(boost::posix_time::second_clock::local_time());
}

std::string Logger::GetLogFileName() {
  Logger& logger = Instance();
  std::lock_guard lock(logger.mutex_);
  return logger.file_name_;
}

std::string Logger::GetLogDirectory() { return "./log"; }

std::string Logger::GetLogFilePath() {
  Logger& logger = Instance();
  std::lock_guard lock(logger.mutex_);
  return (logger.directory_ / logger.file_name_).string();
}

void Logger::SetFileBounds(std::uintmax_t max_file_bytes, std::size_t max_files) {
  Logger& logger = Instance();
  std::lock_guard lock(logger.mutex_);
  logger.max_file_bytes_ = max_file_bytes;
  logger.max_files_ = std::max<std::size_t>(max_files, 1);
}

void Logger::Info(const std::string& message) { Instance().Write("INFO: ", message); }
void Logger::Error(const std::string& message) { Instance().Write("ERROR: ", message); }
void Logger::Info(const std::wstring& message) { Info(unicode::Utf16ToUtf8(message)); }
void Logger::Error(const std::wstring& message) { Error(unicode::Utf16ToUtf8(message)); }

void Logger::Write(std::string_view prefix, const std::string& message) {
  const std::string line = Line(prefix, message);
  std::lock_guard lock(mutex_);
  WriteToFile(line);
  WriteToStdout(line);
}

void Logger::WriteToStdout(const std::string& text) {
  if (stdout_pending_.size() + text.size() > kMaxStdoutPendingBytes) {
    ++stdout_left_out_;
  } else {
    stdout_pending_ += text;
  }
  FlushStdout();
}

void Logger::FlushStdout() {
  for (;;) {
    while (!stdout_pending_.empty()) {
      // A pipe or terminal that signals room takes a write of a page without waiting; a file
      // always does.
      pollfd room{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return;
      const std::size_t chunk = std::min<std::size_t>(stdout_pending_.size(), 4096);
      const ssize_t written = ::write(STDOUT_FILENO, stdout_pending_.data(), chunk);
      if (written <= 0) return;
      stdout_pending_.erase(0, static_cast<std::size_t>(written));
    }
    if (stdout_left_out_ == 0) return;
    const std::string count = Line("INFO: ", std::to_string(stdout_left_out_) +
                                                 " log lines were not written to standard output, which did not take them");
    stdout_left_out_ = 0;
    WriteToFile(count);
    stdout_pending_ += count;
  }
}

void Logger::WriteToFile(const std::string& text) {
  if (!file_) return;
  if (file_bytes_ > 0 && file_bytes_ + text.size() > max_file_bytes_) StartNextFile();
  if (!file_) return;
  file_.write(text.data(), static_cast<std::streamsize>(text.size()));
  file_.flush();
  file_bytes_ += text.size();
}

void Logger::StartNextFile() {
  const std::string time = GetTimeString();
  std::string next = FileNameAt(time, "");
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(directory_ / next, ec); ++n) {
    next = FileNameAt(time, "_" + std::to_string(n));
  }
  const std::string before = file_name_;
  // The closing line may pass the bound by its own length.
  const std::string closing = Line("INFO: ", "The log goes on in " + next);
  file_.write(closing.data(), static_cast<std::streamsize>(closing.size()));
  file_.close();
  file_name_ = next;
  OpenFile(std::ios::trunc);
  std::string removed;
  while (files_.size() > max_files_) {
    std::filesystem::remove(directory_ / files_.front(), ec);
    removed += (removed.empty() ? "" : ", ") + files_.front();
    files_.pop_front();
  }
  std::string opening = "The log goes on from " + before;
  if (!removed.empty()) {
    opening += "; removed " + removed + " (a run keeps its newest " + std::to_string(max_files_) +
               " log files of " + std::to_string(max_file_bytes_) + " bytes)";
  }
  const std::string first = Line("INFO: ", opening);
  WriteToStdout(first);
  file_.write(first.data(), static_cast<std::streamsize>(first.size()));
  file_bytes_ += first.size();
}

namespace {

// The length of the well-formed UTF-8 character that starts at `at` (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF): 2 to 4 for a lead byte followed by the
// continuation bytes it allows, else 1 (an ASCII byte, or a byte that starts no character).
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 1;
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  }
  if (length == 1 || text.size() - at < length) return 1;
  if (byte(1) < second_low || byte(1) > second_high) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// The C1 control characters U+0080 to U+009F, which terminals obey like ESC sequences.
bool IsC1Control(std::string_view character) {
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) <= 0x9F;
}

void AppendEscaped(std::string& out, unsigned char c) {
  if (c == '\\') {
    out += "\\\\";
  } else if (c < 0x20 || c >= 0x7F) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
  } else {
    out += static_cast<char>(c);
  }
}

}  // namespace

std::string EscapeLogText(std::string_view text, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes) + 32);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = CharacterLength(text, at);
    const std::size_t before = out.size();
    if (length == 1) {
      AppendEscaped(out, static_cast<unsigned char>(text[at]));
    } else if (IsC1Control(text.substr(at, length))) {
      AppendEscaped(out, static_cast<unsigned char>(text[at]));
      AppendEscaped(out, static_cast<unsigned char>(text[at + 1]));
    } else {
      out.append(text.substr(at, length));
    }
    if (out.size() > max_bytes) {
      out.resize(before);
      out += "\u2026 (" + std::to_string(text.size()) + " bytes)";
      return out;
    }
    at += length;
  }
  return out;
}
