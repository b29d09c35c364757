#pragma once
// Real sockets on 127.0.0.1 for the session tests: sessions that record what reaches their
// callback, a raw peer socket, and an io_context running on a thread of its own.
#include <utility>  // before Boost.Asio, whose awaitable.hpp needs std::exchange
#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/command.h"
#include "network/session.h"

namespace loopback {

// A session of either end: Start begins reading on an already connected socket.
class TestSession : public network::Session {
 public:
  using network::Session::Session;
  void Start() override { BeginConnection(); }
};

// Thread-safe record of the commands a session's callback received.
class Inbox {
 public:
  void Push(network::Command command);
  // The next command, or nothing after `timeout`.
  std::optional<network::Command> Pop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits `quiet` and then tells how many commands are queued.
  std::size_t CountAfter(std::chrono::milliseconds quiet);
  network::CommandCallback Callback();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<network::Command> commands_;
};

// One listening socket on an ephemeral port of 127.0.0.1 and an io thread.
class Loop {
 public:
  Loop();
  ~Loop();

  boost::asio::io_context& io() { return io_; }
  // A connected session on each end; both started, each with an inbox.
  struct SessionPair {
    std::shared_ptr<TestSession> client, server;
  };
  SessionPair Connect(Inbox& client_inbox, Inbox& server_inbox);
  // A started session whose peer is a raw socket.
  std::shared_ptr<TestSession> ConnectRaw(Inbox& inbox, boost::asio::ip::tcp::socket& raw);
  // Runs `work` on the io thread and waits for it.
  void RunOnIo(std::function<void()> work);

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace loopback
