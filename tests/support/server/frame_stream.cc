/*
 * Buffers the bytes read from a socket and cuts them into frames at the codec's terminator byte.
 * Next decodes from the buffer and calls Fill for one more read only when no whole frame is held
 * yet. closed_ latches once recv reports an end or an error, and from then on it stops every later
 * read.
 */
#include "tests/support/server/frame_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <utility>

#include "network/codec.h"
#include "network/framing.h"
#include "tests/support/deadline.h"

namespace {

constexpr int kPollSliceMs = 5;

int MsUntil(FrameStream::Clock::time_point deadline) { return Deadline(deadline).PollMs(); }

}  // namespace

bool FrameStream::Fill(int fd, Clock::time_point deadline, const Idle& idle) {
  do {
    if (closed_) return false;
    pollfd wait{fd, POLLIN, 0};
    // With idle, each poll waits at most 5 ms so that idle() runs often; without it, the single
    // poll waits out the whole deadline and the loop runs once.
    const int ms = idle ? std::min(MsUntil(deadline), kPollSliceMs) : MsUntil(deadline);
    if (::poll(&wait, 1, ms) == 1) {
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // 0 is the peer's orderly close and below 0 is an error; both count as closed.
      if (n <= 0) {
        closed_ = true;
        return false;
      }
      pending_.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (idle) idle();
  } while (idle && Clock::now() < deadline);
  return false;
}

std::optional<Received> FrameStream::Next(int fd, network::Encrypter& encrypter,
                                          Clock::time_point deadline, const Idle& idle) {
  for (;;) {
    const size_t end = pending_.find(static_cast<char>(network::Codec::kTerminator));
    if (end != std::string::npos) {
      const std::string piece = pending_.substr(0, end);
      // The terminator goes with the frame, so the next search starts at the next frame's first
      // byte.
      pending_.erase(0, end + 1);
      network::Codec::Decoded decoded = network::Codec::Decode(piece, encrypter);
      Received received;
      received.header = decoded.header;
      received.body = std::move(decoded.body);
      received.encrypted = decoded.encrypted;
      // substr(1) drops the first unstuffed byte, the encryption marker.
      if (decoded.encrypted) received.ciphertext = network::framing::Unescape(piece).substr(1);
      return received;
    }
    if (!Fill(fd, deadline, idle)) return std::nullopt;
  }
}

bool FrameStream::WaitClosed(int fd, Clock::time_point deadline, const Idle& idle) {
  while (!closed_ && Clock::now() < deadline) {
    // Anything buffered, frames not yet taken included, is discarded each round.
    pending_.clear();
    Fill(fd, deadline, idle);
  }
  return closed_;
}
