#pragma once
// The process-wide log writer. Every line goes to standard output and to a dated file under
// ./log, as "<local time>>  INFO: <message>\n". Narrow text is written unchanged (the server's
// 8-bit text); wide text is the client's display text and is written as UTF-8.
//
// Standard output never holds the writer up: a line goes to it only while it takes bytes without
// waiting (a terminal or pipe whose reader stopped does not), and what it has not taken waits in
// a buffer of kMaxStdoutPendingBytes; lines that find the buffer full are left out there and
// counted, and once standard output takes lines again one line says how many were left out
// (in the file too). The file gets every line.
//
// A file holds at most kMaxFileBytes (its last line says where the log goes on); the next line
// starts a new file, named in the same way by the time it starts, whose first line names the one
// before it. Of one run's files the newest kMaxFiles are kept and older ones removed, so that a
// run's log takes at most about kMaxFiles * kMaxFileBytes of the disk however long it runs and
// whatever its peers make it write. The folder is the one ./log named when the first line was
// written, whatever the working folder is later.
#include <boost/format.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

class Logger {
 public:
  virtual ~Logger();

  static void Info(const std::string& message);
  static void Info(const std::wstring& message);
  static void Error(const std::string& message);
  static void Error(const std::wstring& message);

  // Formatted forms: Boost.Format directives ("%s", "%d", "%08x") over the format's own
  // character type. A format that does not match its arguments throws Boost.Format's error.
  template <class... Args>
    requires(sizeof...(Args) >= 1)
  static void Info(const std::string& format, const Args&... args) {
    Info(Format(format, args...));
  }
  template <class... Args>
    requires(sizeof...(Args) >= 1)
  static void Info(const std::wstring& format, const Args&... args) {
    Info(Format(format, args...));
  }
  template <class... Args>
    requires(sizeof...(Args) >= 1)
  static void Error(const std::string& format, const Args&... args) {
    Error(Format(format, args...));
  }
  template <class... Args>
    requires(sizeof...(Args) >= 1)
  static void Error(const std::wstring& format, const Args&... args) {
    Error(Format(format, args...));
  }

  // The local time, ISO extended to the second: 2013-05-01T09:41:07.
  static std::string GetTimeString();
  // "log_" + the time text of the process start with ':' as '_' + ".txt"; once the log went on
  // in a further file, that file's name (its start time, and "_2", "_3" ... when a name of that
  // second is taken).
  static std::string GetLogFileName();
  static std::string GetLogDirectory();
  // The absolute path of the file written now.
  static std::string GetLogFilePath();

  // 64 MiB a file and 8 files a run: a small share of any disk, and still the newest 45 minutes
  // of the most that one address can make the server write (about 190 KB a second: sessions
  // that log in at its login rate and spend their line bursts).
  static constexpr std::uintmax_t kMaxFileBytes = 64ull * 1024 * 1024;
  static constexpr std::size_t kMaxFiles = 8;
  // What waits for standard output: a few hundred lines.
  static constexpr std::size_t kMaxStdoutPendingBytes = 64 * 1024;
  // Other bounds for what is written from now on (tests that show the bounds at work).
  static void SetFileBounds(std::uintmax_t max_file_bytes, std::size_t max_files);

 private:
  Logger();
  static Logger& Instance();
  void Write(std::string_view prefix, const std::string& message);
  // With mutex_ held: writes the text to the file, first going on in a new file when it would
  // pass the bound.
  void WriteToFile(const std::string& text);
  void StartNextFile();
  // With mutex_ held: queues the text for standard output (or counts it as left out when the
  // queue is full) and writes what standard output takes now without waiting.
  void WriteToStdout(const std::string& text);
  void FlushStdout();
  void OpenFile(std::ios::openmode mode);

  template <class Ch, class... Args>
  static std::basic_string<Ch> Format(const std::basic_string<Ch>& format, const Args&... args) {
    boost::basic_format<Ch> f(format);
    ((f % args), ...);
    return f.str();
  }

  std::mutex mutex_;
  std::ofstream file_;
  std::string file_name_;
  std::filesystem::path directory_;
  // Bytes in the file written now; this run's files, oldest first.
  std::uintmax_t file_bytes_ = 0;
  std::deque<std::string> files_;
  std::uintmax_t max_file_bytes_ = kMaxFileBytes;
  std::size_t max_files_ = kMaxFiles;
  // Bytes that standard output has not taken yet, and the lines left out since it last took all.
  std::string stdout_pending_;
  std::uint64_t stdout_left_out_ = 0;
};

// Outside text (a peer's JSON or names, file names, a script's text) shows at most this many
// bytes of itself in a log line; a cut text is followed by its marker.
inline constexpr std::size_t kMaxLogTextBytes = 512;

// Text that came from a peer, a file or a script, made safe to put into a log line: control
// characters (C0, DEL and the C1 controls U+0080 to U+009F, which terminals obey), every byte
// that is not part of well-formed UTF-8, and backslashes become \xNN and \\, so no input can
// start a forged line, steer a terminal or leave the log invalid as text. Well-formed UTF-8
// (Japanese included) stays as it is. An
// escaped text longer than `max_bytes` is cut before the first character (a whole UTF-8
// sequence, or a whole escape) that would pass the bound and marked with the length of the
// whole text: "… (1048576 bytes)". Every log line that shows outside text goes through here.
std::string EscapeLogText(std::string_view text, std::size_t max_bytes = kMaxLogTextBytes);
