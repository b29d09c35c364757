// The reference the server's load figures are set beside: a minimal Asio relay on one thread
// that writes every frame it receives (the bytes up to and including 0x7E), unchanged, to every
// other connection. No codec, no keys, no log. Reads "port" from config.json in its working
// folder; stops on SIGTERM or SIGINT.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
#include <boost/asio.hpp>
// clang-format on
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <csignal>
#include <deque>
#include <iostream>
#include <memory>
#include <set>
#include <string>

namespace {

using boost::asio::ip::tcp;
using Frame = std::shared_ptr<const std::string>;

class Connection;

// Keeps every joined connection and hands each received frame to all of them except the one it
// came from; because the set holds shared pointers, a connection stays alive while it is joined.
class Relay {
 public:
  void Join(const std::shared_ptr<Connection>& connection) { connections_.insert(connection); }
  void Leave(const std::shared_ptr<Connection>& connection) { connections_.erase(connection); }
  void Broadcast(const Frame& frame, const Connection* from);

 private:
  std::set<std::shared_ptr<Connection>> connections_;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Relay& relay) : socket_(std::move(socket)), relay_(relay) {}

  // Must run after the connection is owned by a shared_ptr, since shared_from_this needs one;
  // joining before the first read means it can receive frames from others at once.
  void Start() {
    socket_.set_option(tcp::no_delay(true));
    socket_.set_option(boost::asio::socket_base::receive_buffer_size(1 << 20));
    relay_.Join(shared_from_this());
    Read();
  }

  // Only the call that finds the queue empty starts a write, so at most one async_write is in
  // flight per socket; later frames wait behind it in order.
  void Send(const Frame& frame) {
    const bool idle = queue_.empty();
    queue_.push_back(frame);
    if (idle) WriteFront();
  }

 private:
  void Read() {
    boost::asio::async_read_until(
        socket_, buffer_, '~',
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
          self->OnRead(error);
        });
  }

  void OnRead(const boost::system::error_code& error) {
    if (error) {
      Leave();
      return;
    }
    // async_read_until may read past the first '~', so the buffer can hold several frames plus a
    // partial one; e.g. "ab~c~de" yields "ab~" and "c~", and "de" stays for the next read.
    const auto data = buffer_.data();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    const std::size_t last = bytes.rfind('~');
    for (std::size_t start = 0; start <= last;) {
      const std::size_t end = bytes.find('~', start);
      // One shared string per frame is queued on every other connection, so the bytes are not
      // copied per receiver.
      relay_.Broadcast(std::make_shared<const std::string>(bytes.substr(start, end - start + 1)),
                       this);
      start = end + 1;
    }
    buffer_.consume(last + 1);
    Read();
  }

  void WriteFront() {
    boost::asio::async_write(
        socket_, boost::asio::buffer(*queue_.front()),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
          if (error) {
            self->Leave();
            return;
          }
          // The front frame is popped only after its write completes, because the buffer being
          // written points into it.
          self->queue_.pop_front();
          if (!self->queue_.empty()) self->WriteFront();
        });
  }

  // The handler's captured self keeps this object alive after the set erases it.
  void Leave() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    relay_.Leave(shared_from_this());
  }

  tcp::socket socket_;
  Relay& relay_;
  boost::asio::streambuf buffer_;
  std::deque<Frame> queue_;
};

void Relay::Broadcast(const Frame& frame, const Connection* from) {
  for (const auto& connection : connections_) {
    if (connection.get() != from) connection->Send(frame);
  }
}

void Accept(tcp::acceptor& acceptor, Relay& relay) {
  acceptor.async_accept(
      [&acceptor, &relay](const boost::system::error_code& error, tcp::socket socket) {
        if (!error) std::make_shared<Connection>(std::move(socket), relay)->Start();
        // Accepting continues after any error except a cancelled accept.
        if (error != boost::asio::error::operation_aborted) Accept(acceptor, relay);
      });
}

}  // namespace

int main() {
  // Writing to a closed peer then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  boost::property_tree::ptree config;
  boost::property_tree::read_json("config.json", config);
  const auto port = config.get<unsigned short>("port");

  boost::asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(tcp::v4(), port));
  Relay relay;
  Accept(acceptor, relay);
  boost::asio::signal_set stop(io, SIGINT, SIGTERM);
  stop.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}
