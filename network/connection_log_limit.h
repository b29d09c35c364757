#pragma once
// The bound on the error lines that one connection's peer causes: its malformed pieces, the
// commands dropped from it and the commands refused in the wrong state. The first kLoggedLines
// are written as they come (each also takes a token of the process-wide LogRateBucket), then one
// line says that further ones are not logged, and when the connection ends one line gives the
// count of those. The connection itself goes on as before; only its log lines are bounded.
//
// Its Info lines (what the connection receives, the steps it causes) are bounded by rate: a
// burst of kInfoBurst, then kInfoLinesPerSecond; those refused are counted, and the count is
// written in front of the next Info line that passes (at most once a second) and when the
// connection ends. Normal use (a login, the announcements of a few hundred players, chat) stays
// within the burst and the rate and logs every line; a flood costs the burst, the rate and one
// count line a second.
//
// Each Session owns one; the owners of a session (the server's dispatcher, the client's network
// client and command pump) log their refusals through it too.
//
// Threads: any.
#include <cstdint>
#include <mutex>
#include <string>

#include "common/logger.h"
#include "common/log_rate_bucket.h"

namespace network {

class ConnectionLogLimit {
 public:
  static constexpr std::uint64_t kLoggedLines = 50;
  // A login with its announcements, and the texts of a lively chat, fit the burst; the rate is
  // far above what people type and what a card sends within its own send bound, and a flood at
  // wire speed then costs about 32 lines (a few kilobytes) a second.
  static constexpr double kInfoBurst = 256;
  static constexpr double kInfoLinesPerSecond = 32;

  explicit ConnectionLogLimit(LogRateBucket& bucket = LogRateBucket::Process());
  ConnectionLogLimit(const ConnectionLogLimit&) = delete;
  ConnectionLogLimit& operator=(const ConnectionLogLimit&) = delete;

  // How the lines of the limit name the connection ("127.0.0.1").
  void SetPeer(std::string peer);

  // An error line of this connection, written when the bounds let it through. The formatted
  // forms format only lines that are written.
  void Error(const std::string& message) {
    if (Admit()) Logger::Error(message);
  }
  void Error(const std::wstring& message) {
    if (Admit()) Logger::Error(message);
  }
  template <class... Args>
    requires(sizeof...(Args) >= 1)
  void Error(const std::string& format, const Args&... args) {
    if (Admit()) Logger::Error(format, args...);
  }
  template <class... Args>
    requires(sizeof...(Args) >= 1)
  void Error(const std::wstring& format, const Args&... args) {
    if (Admit()) Logger::Error(format, args...);
  }

  // An Info line of this connection, written when its rate lets it through. The formatted forms
  // format only lines that are written.
  void Info(const std::string& message) {
    if (info_.Take()) Logger::Info(message);
  }
  void Info(const std::wstring& message) {
    if (info_.Take()) Logger::Info(message);
  }
  template <class... Args>
    requires(sizeof...(Args) >= 1)
  void Info(const std::string& format, const Args&... args) {
    if (info_.Take()) Logger::Info(format, args...);
  }
  template <class... Args>
    requires(sizeof...(Args) >= 1)
  void Info(const std::wstring& format, const Args&... args) {
    if (info_.Take()) Logger::Info(format, args...);
  }

  // The end of the connection: the count of the lines that were not logged, once. Lines that
  // come afterwards are bounded the same way but no longer counted in the log.
  void Finish();

  // Lines of this connection past its bound so far.
  std::uint64_t NotLogged() const;
  // Info lines refused and not yet reported in the log.
  std::uint64_t InfoNotLogged() const { return info_.Refused(); }

 private:
  bool Admit();

  LogRateBucket& bucket_;
  mutable std::mutex mutex_;
  std::string peer_ = "an unconnected peer";
  std::uint64_t seen_ = 0;
  std::uint64_t not_logged_ = 0;
  bool finished_ = false;
  LogRateBucket info_;
};

}  // namespace network
