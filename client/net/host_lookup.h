#pragma once
// One name lookup of a host and port that never holds up an event loop: the system's resolver
// runs on a thread of its own, and its result is handed to a handler on the io_context. Cancel
// drops the result at once; the lookup thread then runs on, holding nothing of its owner, until
// the system's resolver returns, so no owner ever waits for a slow name server.
//
// Boost.Asio's own resolver cannot do that: it answers a cancel only once the resolver call in
// flight has returned, and its io_context's destruction waits for that call.
//
// Threads: Start and Cancel may be called from any thread; the handler runs on the thread that
// runs the io_context (never after Cancel has returned). The io_context must outlive every
// lookup that has not been cancelled: its owner cancels before destroying it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace network {

class HostLookup {
 public:
  using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;
  // The lookup itself: the endpoints of host and port, both address families; throws
  // boost::system::system_error when there are none. Runs on the lookup thread.
  using Resolver = std::function<Endpoints(const std::string& host, std::uint16_t port)>;
  // Error code and text (empty on success) and the endpoints.
  using Handler = std::function<void(const boost::system::error_code& error, const std::string& text,
                                     const Endpoints& endpoints)>;

  // The system's resolver (getaddrinfo through Boost.Asio).
  static Endpoints SystemResolver(const std::string& host, std::uint16_t port);

  // Starts the lookup; `resolver` empty means SystemResolver.
  static std::shared_ptr<HostLookup> Start(boost::asio::io_context& io, std::string host, std::uint16_t port,
                                           Resolver resolver, Handler handler);

  // The handler will not run after this returns (unless it is running right now on the
  // io_context's thread, which is the caller's own business when it cancels from there).
  void Cancel();

  ~HostLookup();

 private:
  struct State;
  explicit HostLookup(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace network
