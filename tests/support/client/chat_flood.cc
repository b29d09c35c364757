/*
 * Drives one flooding client against a real server. The constructor logs in and keeps the user id,
 * which is used to tell other players' positions from its own. Run sends numbered chat texts in a
 * window held at most `ahead` in front of the receiver's progress, then drains everything that
 * arrived. For each position of another player it notes the receiver's progress at that moment.
 * Run fails on a closed connection or when progress stops rising for longer than the patience.
 */
#include "tests/support/client/chat_flood.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "network/command_header.h"
#include "tests/support/deadline.h"

using network::CommandHeader;

// filler_ is built from options_.text_bytes; this works only because options_ is declared before
// filler_ and so is initialized first.
ChatFlood::ChatFlood(uint16_t port, const ClientKey& key, const std::string& name,
                     const std::string& model_name, Options options)
    : options_(std::move(options)), client_(port), filler_(options_.text_bytes, 'x') {
  user_id_ = client_.Login(key, AccountDataBody(name, "", model_name, client_.udp_port()));
}

std::string ChatFlood::Marker(int n) { return "f" + std::to_string(n) + "f "; }

bool ChatFlood::IsOthersPosition(const Received& received) const {
  // A position shorter than four bytes cannot carry an id, so it is not counted.
  if (received.header != static_cast<int>(CommandHeader::PlayerPosition) || received.body.size() < 4) {
    return false;
  }
  uint32_t id = 0;
  // The id is the first four body bytes, big-endian: bytes 00 00 01 02 give 258.
  for (int i = 0; i < 4; ++i) id = id << 8 | static_cast<unsigned char>(received.body[i]);
  return id != user_id_;
}

bool ChatFlood::WaitForPosition(std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    if (deadline.Passed()) return false;
    const std::optional<Received> received = client_.Next(deadline.Left());
    if (!received) return false;
    if (IsOthersPosition(*received)) return true;
  }
}

bool ChatFlood::Run(const Progress& progress, const std::function<bool(int)>& go_on, std::string* why) {
  int sent = 0;
  int handled = 0;
  auto last_rise = std::chrono::steady_clock::now();
  while (handled < options_.texts) {
    try {
      // Example: with ahead 96 and handled 10, texts are sent up to number 105.
      while (sent < options_.texts && sent - handled < options_.ahead) {
        client_.Send(CommandHeader::SendJSON, "{\"type\":\"chat\",\"text\":\"" + Marker(sent) + filler_ + "\"}");
        ++sent;
      }
    } catch (const std::exception& error) {
      *why = "text " + std::to_string(sent) + " was not sent: " + error.what();
      return false;
    }
    // All that has come (its own texts too, so that the server's queue to it stays short), with
    // a short wait when nothing has. Progress is read after each position arrived: a position
    // noted with progress p left the receiver before it had handled more than p texts.
    for (bool any = false;;) {
      // Only the first read of a round waits 5 ms; later reads take just what is already there, so
      // the loop drains the queue without stalling.
      const std::optional<Received> received = client_.Next(std::chrono::milliseconds(any ? 0 : 5));
      if (!received) break;
      any = true;
      if (IsOthersPosition(*received)) progress_at_positions_.push_back(progress());
    }
    if (client_.closed()) {
      *why = "the server closed the flood's connection after " + std::to_string(sent) + " texts";
      return false;
    }
    const int now = progress();
    // go_on gets max(now, handled), so the progress it sees never goes back even if the callback
    // reports a lower value.
    if (go_on && !go_on(std::max(now, handled))) return true;
    // The patience clock restarts only when progress rises; a round without a rise does not reset
    // it.
    if (now > handled) {
      handled = now;
      last_rise = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last_rise > options_.patience) {
      *why = "the receiver stopped at " + std::to_string(handled) + " of " + std::to_string(options_.texts) +
             " texts";
      return false;
    }
  }
  return true;
}
