#pragma once
// One TCP connection: the frame codec over a socket, an ordered send queue with one write in
// flight (which gathers the frames queued by then, up to a cap), a read loop that reads up to
// the terminator 0x7E, and a single report of a lost connection (a local ConnectionClosed to
// the callback).
//
// Threads: every socket operation and completion handler, and the callback, run on the thread
// that runs the io_context. Send may be called from any thread.
//
// Derived sessions say how a connection begins (Start) and call BeginConnection once the
// socket is connected.
#include <atomic>
#include <chrono>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "network/command.h"
#include "network/connection_log_limit.h"
#include "network/encrypter.h"

namespace network {

class Session : public std::enable_shared_from_this<Session> {
 public:
  // A peer that sends this many bytes without a terminator loses its connection.
  static constexpr std::size_t kMaxFrameSize = 4 * 1024 * 1024;
  // A session whose frames waiting to be written pass this many bytes is closed. Each waiting
  // frame counts its bytes and kFrameOverhead, what it costs in memory beyond them while it
  // waits (bench/server_bounds measures a small frame at 72 bytes more in the session's queue and
  // 134 while its write is still posted to the event loop), so that a flood of small frames is
  // bounded by what it holds, not only by its bytes.
  static constexpr std::size_t kMaxUnsentBytes = 64 * 1024 * 1024;
  // The read loop hands the thread back after handling pieces of one read for this long, so a
  // burst of one connection holds the others up by about this much at most.
  static constexpr std::chrono::microseconds kReadSlice{1000};
  static constexpr std::size_t kFrameOverhead = 128;
  static constexpr int kReceiveBufferSize = 1048576;
  // One write gathers at most this many queued frames, and no more than this many bytes unless
  // its one frame is larger.
  static constexpr std::size_t kMaxFramesPerWrite = 64;
  static constexpr std::size_t kMaxBytesPerWrite = 1024 * 1024;

  explicit Session(boost::asio::io_context& io_service);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  virtual ~Session();

  // How the connection begins (connect or accept); ends in BeginConnection.
  virtual void Start() = 0;
  // Closes the socket; raises boost::system::system_error ("close") when that fails. Call it on
  // the io_context's thread, or while that thread is not running.
  virtual void Close();
  // Close on the io_context's thread, from any thread; a failure is logged.
  void PostClose();

  // Encodes the command and queues the frame for writing. Any thread; returns at once.
  void Send(const Command& command);
  // Encodes the commands in order and queues their frames as one piece of the send queue: one
  // hand-over to the writing and kFrameOverhead once for all of them, for a long run of small
  // frames (a login's announcement). Any thread; returns at once.
  void SendBatch(std::span<const Command> commands);
  // Encodes the command the same way and writes the frame on the calling thread, blocking until
  // it is written. A write failure is an Info line of the connection's log limit; nothing is queued.
  void SendSync(const Command& command);
  // Send, unless more than `most_unsent` bytes (counted as the session's bound counts them) would
  // then wait to be written: then false, nothing queued and the session left as it is.
  bool SendWithin(const Command& command, std::size_t most_unsent);
  // What waits to be written, counted as against kMaxUnsentBytes. Any thread.
  std::size_t UnsentBytes() const { return unsent_bytes_; }

  // The codec of this session: encryption layer while encryption is on, this session's
  // cipher streams. EncodePacket must run under the send lock (Send and SendSync take it).
  std::string EncodePacket(const Command& command);
  // Decodes one piece into a command that refers to this session. Throws MalformedCommand for
  // a piece that is to be dropped (too short, damaged block, without the encryption layer
  // after encryption started, a local-only header from the wire).
  Command DecodePacket(std::string_view piece);

  void SetHandler(CommandCallbackPtr handler);
  void SetHandler(CommandCallback handler);
  // Every frame encoded after this call carries the encryption layer.
  void EnableEncryption();
  bool IsEncrypted() const { return encrypted_; }

  Encrypter& GetEncrypter() { return encrypter_; }
  boost::asio::ip::tcp::socket& GetSocket() { return socket_; }
  boost::asio::io_context& GetIoService() { return io_service_; }

  int GetUserId() const { return user_id_; }
  void SetUserId(int user_id) { user_id_ = user_id; }
  bool IsConnected() const { return connected_; }
  std::uint16_t GetUdpPort() const { return udp_port_; }
  void SetUdpPort(std::uint16_t port) { udp_port_ = port; }
  // The peer's IP address text, stored by BeginConnection.
  std::string GetAddress() const;
  // The bound on this connection's error lines: its malformed pieces, and the commands that the
  // owner drops or refuses (log those through it too). Its count is logged by HandleError.
  ConnectionLogLimit& GetLogLimit() { return log_limit_; }

  // Flow control of the read loop. PauseReading, called by the callback on the io_context's
  // thread, stops the loop after the command being handled: the pieces behind it wait in the read
  // buffer and no more bytes are taken from the socket, so TCP holds the peer back.
  // ResumeReading (any thread) goes on with the waiting pieces, then with the socket.
  void PauseReading();
  void ResumeReading();

  // True when the user ids of the two sessions differ.
  bool operator!=(const Session& other) const { return GetUserId() != other.GetUserId(); }

 protected:
  // Once the socket is connected: the connected flag set, Nagle's algorithm off, a 1 MiB
  // receive buffer, the peer's address stored and the first read armed. Raises
  // boost::system::system_error ("set_option", "remote_endpoint").
  void BeginConnection();
  // Arms the next read up to the terminator.
  void ReadFrames();
  // Decodes one piece and hands the command to the callback. Returns false when the session is
  // to stop reading (an exception other than a malformed command).
  bool FetchCommand(std::string_view piece);
  // A piece that did not decode, after its line (bounded by the log limit) was given; `encrypted`
  // when it carried the encryption layer. Does nothing here; a derived session may report it.
  virtual void OnMalformedPiece(bool encrypted);
  CommandCallbackPtr GetHandler();
  // The single report of a failed connection: logs the count of the error lines that were not
  // logged, clears the connected flag and delivers ConnectionClosed, once. Does not close the
  // socket.
  void HandleError();

 private:
  void OnReceive(const boost::system::error_code& error, std::size_t size);
  // OnMalformedPiece, and false (the connection failed) when it raised.
  bool ReportMalformedPiece(bool encrypted);
  // Counts the frame and posts its write; false past the bound. Under the send lock.
  bool Queue(std::string frame);
  void DoWrite(std::string frame);
  // Writes the frames at the front of the queue, up to the caps, in one gathering write.
  void WriteQueued();
  void OnWrite(const boost::system::error_code& error, std::size_t size);
  // Counts a frame and its overhead into the unsent bytes; false (and the session closing) past
  // the bound.
  bool Reserve(std::size_t frame_bytes);
  std::string PeerText() const;

  boost::asio::io_context& io_service_;
  boost::asio::ip::tcp::socket socket_;
  Encrypter encrypter_;
  std::atomic<bool> encrypted_{false};
  boost::asio::streambuf read_buffer_;
  bool read_paused_ = false;  // read_paused_ and read_held_: the io_context's thread only
  bool read_held_ = false;    // paused with the next read not armed
  std::deque<std::string> send_queue_;     // the frames of the write in flight come first
  std::size_t writing_frames_ = 0;         // frames and bytes of the write in flight
  std::size_t writing_bytes_ = 0;
  CommandCallbackPtr handler_;
  std::string address_;
  std::atomic<std::uint16_t> udp_port_{0};
  std::atomic<bool> connected_{true};
  std::atomic<int> user_id_{0};

  std::mutex send_mutex_;                  // encoding plus posting is one step
  mutable std::mutex state_mutex_;         // handler_ and address_
  std::atomic<std::size_t> unsent_bytes_{0};
  std::atomic<bool> overflowed_{false};
  ConnectionLogLimit log_limit_;
};

}  // namespace network
