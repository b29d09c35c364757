#pragma once
// The bound on the error lines that one connection's peer causes: its malformed pieces, the
// commands dropped from it and the commands refused in the wrong state. The first kLoggedLines
// are written as they come (each also takes a token of the process-wide LogRateBucket), then one
// line says that further ones are not logged, and when the connection ends one line gives the
// count of those. The connection itself goes on as before; only its log lines are bounded.
//
// Each Session owns one; the owners of a session (the server's dispatcher, the client's network
// client and command pump) log their refusals through it too.
//
// Threads: any.
#include <cstdint>
#include <mutex>
#include <string>

#include "common/logger.h"
#include "network/log_rate_bucket.h"

namespace network {

class ConnectionLogLimit {
 public:
  static constexpr std::uint64_t kLoggedLines = 50;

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

  // The end of the connection: the count of the lines that were not logged, once. Lines that
  // come afterwards are bounded the same way but no longer counted in the log.
  void Finish();

  // Lines of this connection past its bound so far.
  std::uint64_t NotLogged() const;

 private:
  bool Admit();

  LogRateBucket& bucket_;
  mutable std::mutex mutex_;
  std::string peer_ = "an unconnected peer";
  std::uint64_t seen_ = 0;
  std::uint64_t not_logged_ = 0;
  bool finished_ = false;
};

}  // namespace network
