#include "common/logger.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "common/unicode.h"

namespace {
std::string TimeText(const boost::posix_time::ptime& t) {
  return boost::posix_time::to_iso_extended_string(
      boost::posix_time::ptime(t.date(), boost::posix_time::seconds(t.time_of_day().total_seconds())));
}
}  // namespace

Logger::Logger() {
  file_name_ = "log_" + GetTimeString();
  for (char& c : file_name_) {
    if (c == ':') c = '_';
  }
  file_name_ += ".txt";
  std::error_code ec;
  const std::filesystem::path dir = GetLogDirectory();
  if (!std::filesystem::is_directory(dir, ec)) std::filesystem::create_directory(dir, ec);
  // Appending keeps the lines of an earlier run that started within the same second.
  file_.open(dir / file_name_, std::ios::out | std::ios::app | std::ios::binary);
}

Logger::~Logger() = default;

Logger& Logger::Instance() {
  static Logger instance;  // thread-safe creation on first use, destroyed at exit
  return instance;
}

std::string Logger::GetTimeString() {
  return TimeText(boost::posix_time::second_clock::local_time());
}

std::string Logger::GetLogFileName() { return Instance().file_name_; }

std::string Logger::GetLogDirectory() { return "./log"; }

void Logger::Info(const std::string& message) { Instance().Write("INFO: ", message); }
void Logger::Error(const std::string& message) { Instance().Write("ERROR: ", message); }
void Logger::Info(const std::wstring& message) { Info(unicode::Utf16ToUtf8(message)); }
void Logger::Error(const std::wstring& message) { Error(unicode::Utf16ToUtf8(message)); }

void Logger::Write(std::string_view prefix, const std::string& message) {
  std::string line = GetTimeString();
  line += ">  ";
  line += prefix;
  line += message;
  line += '\n';
  std::lock_guard lock(mutex_);
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cout.flush();
  if (file_) {
    file_.write(line.data(), static_cast<std::streamsize>(line.size()));
    file_.flush();
  }
}

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
