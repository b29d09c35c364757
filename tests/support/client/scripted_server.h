#pragma once
// A small TCP server for one test, on a thread of its own, that plays a server's first moves by
// script: after accepting it sends the frames it was given (or nothing), then either waits,
// closes or resets.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "network/command_header.h"

class ScriptedServer {
 public:
  enum class Then { kWait, kClose, kReset };
  struct Frame {
    network::CommandHeader header;
    std::string body;
  };

  ScriptedServer(std::vector<Frame> frames, Then then);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void Serve();

  std::vector<Frame> frames_;
  Then then_;
  int listen_fd_ = -1;
  int stop_fds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};
