/*
 * Runs one lookup on a detached thread and posts its result to the io_context. The handle, the
 * thread and the posted task share one State, whose mutex orders each check of `cancelled` against
 * Cancel, so the handler runs at most once and never after Cancel has cleared it.
 */
#include "client/net/host_lookup.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <mutex>
#include <thread>
#include <utility>

namespace network {

struct HostLookup::State {
  std::mutex mutex;
  bool cancelled = false;
  boost::asio::io_context* io = nullptr;
  Handler handler;
};

HostLookup::HostLookup(std::shared_ptr<State> state) : state_(std::move(state)) {}

HostLookup::~HostLookup() { Cancel(); }

HostLookup::Endpoints HostLookup::SystemResolver(const std::string& host, std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::resolver resolver(io);
  const auto results = resolver.resolve(host, std::to_string(port));  // throws system_error
  Endpoints endpoints;
  for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  return endpoints;
}

std::shared_ptr<HostLookup> HostLookup::Start(boost::asio::io_context& io, std::string host, std::uint16_t port,
                                              Resolver resolver, Handler handler) {
  auto state = std::make_shared<State>();
  state->io = &io;
  state->handler = std::move(handler);
  if (!resolver) resolver = &HostLookup::SystemResolver;
  // The thread holds the State and its own copies of host and resolver, never the handle, so
  // destroying the handle never waits for it.
  std::thread([state, host = std::move(host), port, resolver = std::move(resolver)] {
    boost::system::error_code error;
    std::string text;
    Endpoints endpoints;
    try {
      endpoints = resolver(host, port);
      if (endpoints.empty()) {
        // An empty result without a throw still reports host_not_found, so success always comes
        // with at least one endpoint.
        error = boost::asio::error::host_not_found;
        text = error.message();
      }
    } catch (const boost::system::system_error& failure) {
      error = failure.code();
      text = failure.what();
    } catch (const std::exception& failure) {
      error = boost::asio::error::host_not_found;
      text = failure.what();
    }
    // Posting under the lock keeps Cancel, which clears io, from running between this check and
    // the use of io.
    std::lock_guard lock(state->mutex);
    if (state->cancelled) return;
    boost::asio::post(*state->io, [state, error, text = std::move(text), endpoints = std::move(endpoints)] {
      Handler run;
      {
        std::lock_guard lock(state->mutex);
        if (state->cancelled) return;
        // Moved out under the lock and run outside it, so the handler runs once and may itself
        // call Cancel without a deadlock.
        run = std::move(state->handler);
        state->handler = nullptr;
      }
      if (run) run(error, text, endpoints);
    });
  }).detach();
  return std::shared_ptr<HostLookup>(new HostLookup(std::move(state)));
}

void HostLookup::Cancel() {
  Handler dropped;  // destroyed outside the lock: it may hold the last reference to its owner
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
  state_->io = nullptr;
  dropped = std::move(state_->handler);
  state_->handler = nullptr;
}

}  // namespace network
