/*
 * Runs one TCP connection over Boost.Asio. Sends encode a Command under send_mutex_, count it
 * against kMaxUnsentBytes and post the frame to the io_context, where DoWrite queues it,
 * WriteQueued gathers the front frames into one async_write, and OnWrite releases their count and
 * starts the next write. Reads go up to the terminator byte; OnReceive splits the buffer into
 * pieces and FetchCommand decodes each one and calls the handler, which may pause reading or close
 * the socket. Malformed pieces are logged through the log limit and dropped. Other failures and
 * write errors end in HandleError, which reports ConnectionClosed once.
 */
#include "network/session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "network/codec.h"
#include "network/malformed_command.h"
#include "network/serializer.h"

namespace network {

namespace {

std::string ExceptionText(const std::exception& error) { return EscapeLogText(error.what()); }

}  // namespace

Session::Session(boost::asio::io_context& io_service)
    : io_service_(io_service), socket_(io_service), read_buffer_(kMaxFrameSize) {}

Session::~Session() = default;

void Session::Close() { socket_.close(); }

void Session::PostClose() {
  // The captured shared pointer keeps the session alive until the posted close has run.
  boost::asio::post(io_service_, [self = shared_from_this()] {
    try {
      self->Close();
    } catch (const std::exception& error) {
      Logger::Error("Closing the session of %s failed: %s", self->PeerText(), ExceptionText(error));
    }
  });
}

void Session::Send(const Command& command) {
  std::lock_guard lock(send_mutex_);
  // Once the bound has been passed the session is closing, so later commands are dropped before
  // they are encoded.
  if (overflowed_) return;
  // Encoding and posting happen under one lock, so posts follow the cipher stream's order. A frame
  // that Reserve refuses is dropped.
  Queue(EncodePacket(command));
}

bool Session::Queue(std::string frame) {
  if (!Reserve(frame.size())) return false;
  // The write runs on the io_context's thread; send_queue_ is touched only there.
  boost::asio::post(io_service_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
    self->DoWrite(std::move(frame));
  });
  return true;
}

bool Session::SendWithin(const Command& command, std::size_t most_unsent) {
  std::lock_guard lock(send_mutex_);
  if (overflowed_) return false;
  // Decided before encoding, which moves the cipher stream on: a frame once encoded must go out,
  // or the peer's stream would fall out of step. So the frame is taken at its longest.
  if (unsent_bytes_ + Codec::WorstFrameSize(command.GetBody().size()) + kFrameOverhead > most_unsent) {
    return false;
  }
  return Queue(EncodePacket(command));
}

void Session::SendSync(const Command& command) {
  // The send lock keeps this encoding in order with the queued frames. The frame goes out on the
  // calling thread and is never counted in unsent_bytes_.
  std::lock_guard lock(send_mutex_);
  const std::string frame = EncodePacket(command);
  boost::system::error_code error;
  boost::asio::write(socket_, boost::asio::buffer(frame), error);
  // The peer decides whether this fails (it may be gone already): a line within its bound.
  if (error) log_limit_.Info("Writing to %s failed: %s", PeerText(), error.message());
}

std::string Session::EncodePacket(const Command& command) {
  return Codec::Encode(command.GetHeader(), command.GetBody(), encrypted_ ? &encrypter_ : nullptr);
}

Command Session::DecodePacket(std::string_view piece) {
  // The encrypter is passed in every case; decoded.encrypted says whether the piece carried the
  // layer.
  Codec::Decoded decoded = Codec::Decode(piece, encrypter_);
  if (encrypted_ && !decoded.encrypted) {
    throw MalformedCommand("Dropped an unencrypted " + CommandName(decoded.header) + " from " + PeerText() +
                           " on an encrypted session");
  }
  const CommandInfo* info = FindCommandInfo(decoded.header);
  // A header marked Local is only made by this side, so a peer that sends one is refused.
  if (info && info->direction == CommandDirection::Local) {
    throw MalformedCommand("Dropped " + CommandName(decoded.header) + " from " + PeerText() +
                           ": it is never sent");
  }
  // The command refers to the session weakly, so a held command does not keep it alive.
  return Command(static_cast<CommandHeader>(decoded.header), std::move(decoded.body), weak_from_this());
}

void Session::SetHandler(CommandCallbackPtr handler) {
  std::lock_guard lock(state_mutex_);
  handler_ = std::move(handler);
}

void Session::SetHandler(CommandCallback handler) {
  SetHandler(std::make_shared<CommandCallback>(std::move(handler)));
}

CommandCallbackPtr Session::GetHandler() {
  std::lock_guard lock(state_mutex_);
  return handler_;
}

void Session::EnableEncryption() {
  std::lock_guard lock(send_mutex_);
  encrypted_ = true;
}

std::string Session::GetAddress() const {
  std::lock_guard lock(state_mutex_);
  return address_;
}

std::string Session::PeerText() const {
  std::string address = GetAddress();
  return address.empty() ? std::string("an unconnected peer") : address;
}

void Session::BeginConnection() {
  // Set before the first read, because HandleError reports only while connected_ is true.
  connected_ = true;
  socket_.set_option(boost::asio::ip::tcp::no_delay(true));
  socket_.set_option(boost::asio::socket_base::receive_buffer_size(kReceiveBufferSize));
  const std::string address = socket_.remote_endpoint().address().to_string();
  {
    std::lock_guard lock(state_mutex_);
    address_ = address;
  }
  log_limit_.SetPeer(address);
  ReadFrames();
}

void Session::ReadFrames() {
  // read_until completes once the buffer holds a terminator. It fails with not_found when
  // read_buffer_ fills to its maximum, kMaxFrameSize, without one.
  boost::asio::async_read_until(socket_, read_buffer_, static_cast<char>(Codec::kTerminator),
                                [self = shared_from_this()](const boost::system::error_code& error,
                                                           std::size_t size) { self->OnReceive(error, size); });
}

void Session::OnReceive(const boost::system::error_code& error, std::size_t) {
  if (error) {
    if (error == boost::asio::error::not_found) {
      log_limit_.Error("A frame from %s passed %d bytes without its end: the connection is dropped", PeerText(),
                       kMaxFrameSize);
    }
    HandleError();
    return;
  }
  const auto data = read_buffer_.data();
  const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
  // One read may hold several frames and the start of another. Only the bytes up to the last
  // terminator are handled, and the tail waits for the next read.
  const std::size_t last = bytes.rfind(static_cast<char>(Codec::kTerminator));
  if (last == std::string_view::npos) {  // cannot happen after a completed read_until
    ReadFrames();
    return;
  }
  const auto began = std::chrono::steady_clock::now();
  // E.g. "A~B~C" with ~ as the terminator: last = 3, so pieces "A" and "B" are handled, and
  // consume(4) leaves "C".
  for (std::size_t start = 0; start <= last;) {
    const std::size_t end = bytes.find(static_cast<char>(Codec::kTerminator), start);
    // False means HandleError has already run: the handled bytes are dropped and no read is armed,
    // so the loop ends.
    if (!FetchCommand(bytes.substr(start, end - start))) {
      read_buffer_.consume(last + 1);
      return;
    }
    start = end + 1;
    if (!socket_.is_open()) {
      // Closed by the callback: the rest of the read is dropped, and the read armed here fails at
      // once, which reports the end as for any lost connection.
      read_buffer_.consume(last + 1);
      ReadFrames();
      return;
    }
    if (read_paused_) {
      // The pieces behind this one stay in the buffer; the next read finds them there at once.
      read_buffer_.consume(start);
      read_held_ = true;
      return;
    }
    // start <= last means pieces remain. Without this slice, a large read could keep the thread
    // far longer than kReadSlice.
    if (start <= last && std::chrono::steady_clock::now() - began >= kReadSlice) {
      // The thread goes to the other connections first; the next read finds the rest at once,
      // behind what became ready meanwhile.
      read_buffer_.consume(start);
      ReadFrames();
      return;
    }
  }
  read_buffer_.consume(last + 1);
  ReadFrames();
}

void Session::PauseReading() { read_paused_ = true; }

void Session::ResumeReading() {
  boost::asio::post(io_service_, [self = shared_from_this()] {
    // Runs on the io_context's thread, which owns both flags. A read is armed only if the loop
    // stopped without one, so resuming while a read is armed does not arm a second.
    self->read_paused_ = false;
    if (!std::exchange(self->read_held_, false)) return;
    self->ReadFrames();
  });
}

void Session::OnMalformedPiece(bool) {}

bool Session::FetchCommand(std::string_view piece) {
  // An empty piece comes from two terminators in a row, or from one at the start of the buffer.
  if (piece.empty()) {
    log_limit_.Error("Too short data");
    return ReportMalformedPiece(false);
  }
  const CommandCallbackPtr handler = GetHandler();
  // Without a handler, the piece is dropped undecoded and reading goes on.
  if (!handler) return true;
  int header = -1;  // known once the piece has decoded
  // header stays -1 when DecodePacket threw, which tells a malformed frame apart from a
  // MalformedCommand raised by the handler.
  auto stage = [&header] { return header < 0 ? std::string("decoding a frame") : "handling " + CommandName(header); };
  try {
    Command command = DecodePacket(piece);
    header = static_cast<int>(command.GetHeader());
    (*handler)(std::move(command));
    return true;
  } catch (const MalformedCommand& error) {
    // A MalformedCommand from the handler drops only that command. One from decoding falls through
    // to ReportMalformedPiece.
    if (header >= 0) {
      log_limit_.Error("%s from %s: %s; the command is dropped", stage(), PeerText(), ExceptionText(error));
      return true;
    }
    log_limit_.Error(ExceptionText(error));
  } catch (const std::exception& error) {
    log_limit_.Error("Session of %s failed while %s: %s", PeerText(), stage(), ExceptionText(error));
    HandleError();
    return false;
  } catch (...) {
    log_limit_.Error("Session of %s failed while %s", PeerText(), stage());
    HandleError();
    return false;
  }
  // The layer's marker is never stuffed; a marker with nothing behind it decrypted nothing.
  return ReportMalformedPiece(piece.size() >= 2 && static_cast<unsigned char>(piece[0]) == Codec::kEncrypted);
}

bool Session::ReportMalformedPiece(bool encrypted) {
  try {
    OnMalformedPiece(encrypted);
    return true;
  } catch (const std::exception& error) {
    log_limit_.Error("Session of %s failed while handling a malformed piece: %s", PeerText(), ExceptionText(error));
  } catch (...) {
    log_limit_.Error("Session of %s failed while handling a malformed piece", PeerText());
  }
  HandleError();
  return false;
}

void Session::HandleError() {
  // The exchange lets only the first failure report, whether it came from the read, the write or a
  // malformed piece.
  if (!connected_.exchange(false)) return;
  log_limit_.Finish();
  const CommandCallbackPtr handler = GetHandler();
  if (!handler) return;
  const int user_id = user_id_;
  // With a user id below 1 the body is empty. Otherwise it is the id as a big-endian u32, e.g. 7
  // -> 00 00 00 07.
  Command closed = user_id < 1 ? Command(CommandHeader::ConnectionClosed, std::string(), weak_from_this())
                               : Command(CommandHeader::ConnectionClosed,
                                         serializer::Serialize(static_cast<std::uint32_t>(user_id)), weak_from_this());
  try {
    (*handler)(std::move(closed));
  } catch (const std::exception& error) {
    Logger::Error("Handling the lost connection of %s failed: %s", PeerText(), ExceptionText(error));
  } catch (...) {
    Logger::Error("Handling the lost connection of %s failed", PeerText());
  }
}

bool Session::Reserve(std::size_t frame_bytes) {
  const std::size_t size = frame_bytes + kFrameOverhead;
  // The size is claimed before the check and given back if refused. E.g. at 100 bytes under the
  // bound, a 1000-byte frame needs 1128 and is refused.
  if (unsent_bytes_.fetch_add(size) + size <= kMaxUnsentBytes) return true;
  unsent_bytes_.fetch_sub(size);
  // Only the first overflow logs and posts the close. overflowed_ stays set afterwards, so Send
  // and SendWithin drop everything.
  if (!overflowed_.exchange(true)) {
    log_limit_.Error("More than %d bytes wait to be sent to %s: the session is closed", kMaxUnsentBytes, PeerText());
    PostClose();
  }
  return false;
}

void Session::DoWrite(std::string frame) {
  send_queue_.push_back(std::move(frame));
  // While a write is in flight the frame just waits in the queue; OnWrite starts the next write.
  if (writing_frames_ == 0) WriteQueued();
}

void Session::WriteQueued() {
  // The queue is a deque: frames pushed behind the write in flight leave its buffers in place.
  std::vector<boost::asio::const_buffer> buffers;
  buffers.reserve(std::min(send_queue_.size(), kMaxFramesPerWrite));
  std::size_t bytes = 0;
  for (const std::string& frame : send_queue_) {
    // The first frame always goes, even one larger than kMaxBytesPerWrite. E.g. frames of 600 KiB
    // and 500 KiB go in separate writes.
    if (buffers.size() == kMaxFramesPerWrite || (!buffers.empty() && bytes + frame.size() > kMaxBytesPerWrite)) break;
    buffers.push_back(boost::asio::buffer(frame));
    bytes += frame.size();
  }
  // OnWrite uses these to know how many front frames, and how many bytes, to release.
  writing_frames_ = buffers.size();
  writing_bytes_ = bytes;
  boost::asio::async_write(socket_, buffers,
                           [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                             self->OnWrite(error, size);
                           });
}

void Session::OnWrite(const boost::system::error_code& error, std::size_t) {
  const std::size_t written = std::exchange(writing_frames_, 0);
  if (error) {
    // The connection is gone: nothing queued will reach the peer.
    for (const std::string& frame : send_queue_) unsent_bytes_.fetch_sub(frame.size() + kFrameOverhead);
    send_queue_.clear();
    HandleError();
    return;
  }
  // Gives back what Reserve added for these frames: e.g. 3 frames of 100 bytes release 300 + 3 ×
  // 128 = 684.
  unsent_bytes_.fetch_sub(writing_bytes_ + written * kFrameOverhead);
  send_queue_.erase(send_queue_.begin(), send_queue_.begin() + static_cast<std::ptrdiff_t>(written));
  // Frames posted during the write were pushed behind it, and they go in the next gathering write.
  if (!send_queue_.empty()) WriteQueued();
}

}  // namespace network
