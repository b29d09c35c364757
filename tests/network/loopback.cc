/*
 * Supplies the loopback helpers. Inbox queues commands under a mutex and wakes waiting readers
 * through a condition variable. Loop owns an io_context that a work guard keeps running on its own
 * thread, plus an acceptor on an ephemeral port. Connect and ConnectRaw do the blocking connect
 * and accept on the caller's thread and install the inbox callbacks. They then start the sessions
 * on the io thread through RunOnIo, which waits until the posted work has run.
 */
#include "loopback.h"

#include <future>

namespace loopback {

void Inbox::Push(network::Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  // Notifying after the lock is released means a woken Pop does not block on the mutex straight
  // away.
  ready_.notify_all();
}

std::optional<network::Command> Inbox::Pop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups and returns at once if commands are already queued;
  // false after the timeout means the queue is still empty.
  if (!ready_.wait_for(lock, timeout, [this] { return !commands_.empty(); })) return std::nullopt;
  network::Command command = std::move(commands_.front());
  commands_.pop_front();
  return command;
}

std::size_t Inbox::CountAfter(std::chrono::milliseconds quiet) {
  // The sleep holds no lock, so the io thread can keep pushing during the quiet period and late
  // arrivals are counted.
  std::this_thread::sleep_for(quiet);
  std::lock_guard lock(mutex_);
  return commands_.size();
}

network::CommandCallback Inbox::Callback() {
  // Captures this, so the inbox must outlive every session that can still call back.
  return [this](network::Command command) { Push(std::move(command)); };
}

Loop::Loop()
    : work_(boost::asio::make_work_guard(io_)),
      acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)),
      thread_([this] { io_.run(); }) {}

Loop::~Loop() {
  // Dropping the guard and then stopping makes run return even with handlers pending, so the join
  // ends.
  work_.reset();
  io_.stop();
  thread_.join();
}

void Loop::RunOnIo(std::function<void()> work) {
  std::promise<void> done;
  // Capturing by reference holds only because this thread waits on the future below before work
  // and done go out of scope.
  boost::asio::post(io_, [&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

Loop::SessionPair Loop::Connect(Inbox& client_inbox, Inbox& server_inbox) {
  SessionPair pair{std::make_shared<TestSession>(io_), std::make_shared<TestSession>(io_)};
  // Blocking connect and accept on this thread; the io thread is idle meanwhile.
  pair.client->GetSocket().connect(acceptor_.local_endpoint());
  acceptor_.accept(pair.server->GetSocket());
  pair.client->SetHandler(client_inbox.Callback());
  pair.server->SetHandler(server_inbox.Callback());
  RunOnIo([&] {
    pair.client->Start();
    pair.server->Start();
  });
  return pair;
}

std::shared_ptr<TestSession> Loop::ConnectRaw(Inbox& inbox, boost::asio::ip::tcp::socket& raw) {
  auto session = std::make_shared<TestSession>(io_);
  raw.connect(acceptor_.local_endpoint());
  raw.set_option(boost::asio::ip::tcp::no_delay(true));
  acceptor_.accept(session->GetSocket());
  session->SetHandler(inbox.Callback());
  RunOnIo([&] { session->Start(); });
  return session;
}

}  // namespace loopback
