// What one address or key may make the server send, against the real server program: eight
// sessions of one address (of one key, and of eight keys) send the largest texts as fast as the
// server takes them and read what comes back, beside a reader at full speed and one at 2 MiB/s.
// Their share is kept across all their sessions and charged by what the server sends (bytes
// times receivers), so both readers stay, every text reaches them in order, and the positions
// the readers send each other keep arriving.
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <thread>
#include <vector>

#include "network/client_commands.h"
#include "network/command_header.h"
#include "network/der.h"
#include "network/relay_bounds.h"
#include "network/serializer.h"
#include "tests/support/server/relay_latency.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;
using Clock = std::chrono::steady_clock;

constexpr int kSenders = 8;
constexpr int kTextsEach = 5;
constexpr int kTexts = kSenders * kTextsEach;
// Bytes a second of relays for the address and the key: a tenth of it reaches each of the ten
// receivers, a little more than the slow reader takes, so its queue grows while the flood lasts
// but stays far from its bound. With a share per session instead, the eight sessions would send
// each receiver eight times that.
constexpr double kShare = 24.0 * 1024 * 1024;
constexpr double kSlowReaderBytesPerSecond = 2.0 * 1024 * 1024;

ClientKey FreshKey() {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::InvertibleRSAFunction made;
  made.Initialize(rng, 2048, 17);
  return {network::der::Encode(CryptoPP::RSA::PublicKey(made)), network::der::Encode(CryptoPP::RSA::PrivateKey(made))};
}

// {"s":<sender>,"n":<number>,"p":"xx…"} of the largest size.
std::string FloodText(int sender, int number) {
  std::string text = "{\"s\":" + std::to_string(sender) + ",\"n\":" + std::to_string(number) + ",\"p\":\"";
  text.resize(network::kMaxJsonTextBytes - 2, 'x');
  return text + "\"}";
}

std::pair<int, int> SenderAndNumberOf(const std::string& text) {
  int sender = -1, number = -1;
  const char* end = text.data() + text.size();
  if (text.starts_with("{\"s\":")) {
    const auto s = std::from_chars(text.data() + 5, end, sender);
    if (std::string_view(s.ptr, 5) == ",\"n\":") std::from_chars(s.ptr + 5, end, number);
  }
  return {sender, number};
}

// What one reader saw: per sender the numbers of its texts, and the x of the other reader's
// positions, in arrival order.
struct Reading {
  std::vector<std::vector<int>> numbers = std::vector<std::vector<int>>(kSenders);
  std::vector<int> positions;
  int texts = 0;
  bool ended = false;  // its connection ended or a wait ran out
};

// Reads every text, answering each with a position of its own (x = texts so far), until all the
// texts and all the other reader's positions have come; `pace` holds reading to that many bytes a
// second (0: as fast as it can).
void Read(TestClient& reader, uint32_t other_id, double pace, Reading& reading) {
  const auto start = Clock::now();
  double bytes = 0;
  while (reading.texts < kTexts || static_cast<int>(reading.positions.size()) < kTexts) {
    const std::optional<Received> received = reader.Next(60s);
    if (!received) {
      reading.ended = true;
      return;
    }
    bytes += static_cast<double>(received->body.size());
    if (received->header == static_cast<int>(CommandHeader::ReceiveJSON)) {
      const auto [sender, number] = SenderAndNumberOf(TextOf(*received));
      if (sender >= 0 && sender < kSenders) reading.numbers[static_cast<size_t>(sender)].push_back(number);
      ++reading.texts;
      reader.Send(CommandHeader::UpdatePosition,
                  network::UpdatePositionBody({static_cast<int16_t>(reading.texts), 0, 0, 0, 0}));
    } else if (received->header == static_cast<int>(CommandHeader::PlayerPosition)) {
      uint32_t id = 0;
      int16_t x = 0;
      Deserialize(received->body.substr(0, 6), id, x);
      if (id == other_id) reading.positions.push_back(x);
    }
    if (pace > 0) std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(bytes / pace)));
  }
}

class ServerRelayShare : public testing::TestWithParam<bool> {};  // one key for all senders

TEST_P(ServerRelayShare, ManySessionsOfOneAddressGetOneShareAndTheReadersKeepUp) {
  const bool one_key = GetParam();
  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"relay_bytes_per_second\": " + std::to_string(kShare) + "}";
  ServerProcess server(options);

  TestClient fast(server.port(), "127.0.0.3");
  const uint32_t fast_id = fast.Login(FreshKey());
  TestClient slow(server.port(), "127.0.0.4");
  const uint32_t slow_id = slow.Login(FreshKey());
  ASSERT_NE(fast_id, 0u);
  ASSERT_NE(slow_id, 0u);
  std::vector<std::unique_ptr<TestClient>> senders;
  const ClientKey shared = FreshKey();
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(std::make_unique<TestClient>(server.port(), "127.0.0.2"));
    ASSERT_NE(senders.back()->Login(one_key ? shared : FreshKey()), 0u) << i;
  }
  // Every login's announcements are in before the flood.
  for (auto& sender : senders) sender->Drain(500ms);
  fast.Drain(500ms);
  slow.Drain(500ms);

  Reading fast_reading, slow_reading;
  std::vector<std::thread> threads;
  threads.emplace_back([&] { Read(fast, slow_id, 0, fast_reading); });
  threads.emplace_back([&] { Read(slow, fast_id, kSlowReaderBytesPerSecond, slow_reading); });
  std::atomic<int> senders_closed{0};
  for (int i = 0; i < kSenders; ++i) {
    TestClient& sender = *senders[static_cast<size_t>(i)];
    threads.emplace_back([&sender, i] {
      for (int n = 0; n < kTextsEach; ++n) sender.Send(CommandHeader::SendJSON, FloodText(i, n));
    });
    threads.emplace_back([&sender, &senders_closed] {
      for (int got = 0; got < kTexts; ++got) {
        if (!NextText(sender, 60s)) {
          ++senders_closed;
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<int> in_order(kTextsEach);
  for (int n = 0; n < kTextsEach; ++n) in_order[static_cast<size_t>(n)] = n;
  std::vector<int> every_position(kTexts);
  for (int x = 0; x < kTexts; ++x) every_position[static_cast<size_t>(x)] = x + 1;
  for (const auto& [name, reading] : {std::pair<const char*, Reading*>{"fast", &fast_reading}, {"slow", &slow_reading}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(reading->ended);
    for (int s = 0; s < kSenders; ++s) EXPECT_EQ(reading->numbers[static_cast<size_t>(s)], in_order) << "sender " << s;
    EXPECT_EQ(reading->positions, every_position);
  }
  EXPECT_FALSE(fast.closed());
  EXPECT_FALSE(slow.closed());
  EXPECT_EQ(senders_closed.load(), 0);
  EXPECT_EQ(server.CountInLog("wait to be sent"), 0u) << server.Log().substr(0, 8192);
}

INSTANTIATE_TEST_SUITE_P(Keys, ServerRelayShare, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "OneKey" : "EightKeys"; });

}  // namespace
