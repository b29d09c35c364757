// The real client in the world, with the real chat card, while another user floods the chat
// through the real server with texts of 256 KiB, far more than the client's queue holds: the
// client goes on sending its position every 30 frames all through the flood, and every text
// reaches the cards, in order, and shows on the chat card's board.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/client/chat_flood.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/file_tail.h"
#include "tests/support/client/png_pixels.h"
#include "tests/support/time_scale.h"
#include "network/client_commands.h"
#include "network/command_header.h"
#include "network/serializer.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kSenderModel[] = "char:\xE3\x82\xBD\xE3\x83\xA9\xE3\x83\x8E\xE3\x82\xA2";  // char:ソラノア

// Each text costs the card as much as a frame at the paced rate, on the card's own thread (and
// as much longer in a slower build as its frames take).
const int kCardMillisecondsPerText = 17 * TestTimeScale();

// A card beside the chat card that prints the number of every flood text it gets, and takes
// its time over each, as a heavier chat card does on a slower machine: with it the client
// takes the texts more slowly than the server brings them, and its queue stays full.
std::string TallyCard(int milliseconds_per_text) {
  return R"JS(/***MetaData***
{"name": "tally", "autorun": true}
***MetaData***/
InputBox.enable = false;
Network._onReceiveJSON = function (info, json) {
  var number = /^\{"type":"chat","text":"f(\d+)f /.exec(json);
  if (!number) return;
  Script.print("tally " + number[1]);
  var end = Date.now() + )JS" + std::to_string(milliseconds_per_text) + R"JS(;
  while (Date.now() < end) {}
};
)JS";
}
const std::string kTallyCard = TallyCard(kCardMillisecondsPerText);

// The inside of the chat card's panel, docked at the bottom left of the 800x600 window (the
// board 220x200 at 12 from the edges, the panel 10 inside it), less its edges and the list's
// scroll bar; and the colour of the white chat text there, whose edges are blended into the
// dark panel. The panel keeps the world behind it dark: no pixel of it comes near that colour.
constexpr PixelRect kChatPanel{24, 400, 200, 576};
constexpr Rgb kChatText{220, 220, 220};
constexpr int kChatTextTolerance = 35;

int ChatTextPixels(const PngPixels& shot) { return shot.CountNear(kChatPanel, kChatText, kChatTextTolerance); }

// The numbers that the tally card has printed, read on from where the last call stopped.
class Tally {
 public:
  explicit Tally(fs::path file) : tail_(std::move(file)) {}

  // How many texts the card has had: the last number printed, plus one (texts count from 0).
  int Count() {
    for (const std::string& line : tail_.NewLines()) {
      if (line.rfind("tally ", 0) == 0) numbers_.push_back(std::atoi(line.c_str() + 6));
    }
    return numbers_.empty() ? 0 : numbers_.back() + 1;
  }
  const std::vector<int>& numbers() const { return numbers_; }

 private:
  FileTail tail_;
  std::vector<int> numbers_;
};

TEST(ChatFlood, PositionsKeepTheirRhythmAndTheCardsGetEveryTextInOrder) {
  constexpr int kTexts = 1024;
  // Paced by the client alone: past the server's default relay bound.
  ServerProcess server(ServerProcess::Options{.config = "{\"port\": @PORT@, \"relay_bytes_per_second\": 1e9}"});
  ClientTree tree;
  tree.UseServer(server.port());
  tree.AddCard("tally", kTallyCard);
  VirtualDisplay display;
  ClientProcess client(tree, display);
  ASSERT_TRUE(EnterWorld(client)) << client.Log();

  ChatFlood::Options options;
  options.texts = kTexts;
  ChatFlood flood(server.port(), ClientKeyAt(3), "mallory", kSenderModel, options);
  ASSERT_TRUE(client.WaitForLog("appears", 30s)) << client.Log();
  ASSERT_TRUE(flood.WaitForPosition(30s)) << "the client sends no position";

  // Before the flood the panel shows no white text: the login line is light blue.
  ASSERT_TRUE(WaitForWindow(client, [](const PngPixels& shot) {
    return shot.width() > 0 && ChatTextPixels(shot) < kChatPanel.Area() / 100;
  })) << "the chat board's panel never showed without white text";

  Tally tally(tree.dir() / "stdout.txt");
  // From halfway through the flood the window is shot until a shot shows the chat board's text
  // (a frame leaves out the board of a card that is busy at that moment, as the chat card mostly
  // is during the flood) or seven eighths of it have been handled.
  PngPixels shot;
  bool shot_taken = false;
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  const bool done = flood.Run([&] { return tally.Count(); },
                              [&](int handled) {
                                if (!shot_taken && handled >= kTexts / 2) {
                                  shot = client.WindowShot("chat_flood");
                                  shot_taken = ChatTextPixels(shot) >= kChatPanel.Area() / 20 ||
                                               handled >= kTexts * 7 / 8;
                                }
                                return true;
                              },
                              &why);
  ASSERT_TRUE(done) << why << "\n" << client.Log().substr(0, 20000);
  RecordProperty("flood_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start).count()));

  // Every text reached the cards, each once, in the order sent.
  const std::vector<int>& got = tally.numbers();
  EXPECT_EQ(got.size(), static_cast<size_t>(kTexts));
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != static_cast<int>(i)) {
      ADD_FAILURE() << "text " << i << " came as " << got[i];
      break;
    }
  }
  EXPECT_EQ(client.CountInLog("further events are dropped"), 0u);

  // Positions kept coming between the first text handled and the last, in every eighth of the
  // flood: each text costs the card a frame's time on its own thread, so an eighth takes about
  // 128 frames' time, four rhythms of 30 frames, which go on while the card works.
  const std::vector<int>& at = flood.progress_at_positions();
  const auto during = std::count_if(at.begin(), at.end(), [](int p) { return p > 0 && p < kTexts; });
  RecordProperty("positions_during_flood", static_cast<int>(during));
  for (int eighth = 0; eighth < 8; ++eighth) {
    const int from = eighth * kTexts / 8, to = (eighth + 1) * kTexts / 8;
    EXPECT_TRUE(std::any_of(at.begin(), at.end(), [&](int p) { return p > from && p < to; }))
        << "no position while the card took texts " << from << " to " << to
        << "; positions noted at progress:" << ::testing::PrintToString(at);
  }

  // In the second half of the flood the chat board's panel is full of its lines of white text.
  ASSERT_TRUE(shot.width() == 800 && shot.height() == 600) << "no shot of the window during the flood";
  RecordProperty("chat_text_pixels", ChatTextPixels(shot));
  EXPECT_GE(ChatTextPixels(shot), kChatPanel.Area() / 20) << "no flood text on the chat board";
  EXPECT_TRUE(client.Running());
  EXPECT_EQ(client.CountInLog("Connection status: 3"), 0u);
}

// The marker number of a chat flood text, or -1.
int FloodNumber(const std::string& json) {
  const std::string head = "{\"type\":\"chat\",\"text\":\"f";
  if (json.rfind(head, 0) != 0) return -1;
  return std::atoi(json.c_str() + head.size());
}

// A user sends texts of 1 MiB as fast as the server takes them, beside the real client in the
// world (with the chat card and the tally card) and a second user who reads everything and
// sends its position: the server reads the sender only as fast as its relay bound, so neither
// the client nor the reader is given up, their positions keep arriving, and every text reaches
// both, in order.
TEST(ChatFlood, ASenderOfLargeTextsIsSlowedWhileTheClientAndAReaderGetEveryText) {
  ServerProcess server;
  ClientTree tree;
  tree.UseServer(server.port());
  tree.AddCard("tally", TallyCard(0));
  VirtualDisplay display;
  ClientProcess client(tree, display);
  ASSERT_TRUE(EnterWorld(client)) << client.Log();

  TestClient reader(server.port());
  reader.Login(ClientKeyAt(4), AccountDataBody("reader", "", kSenderModel, reader.udp_port()));
  TestClient sender(server.port());
  sender.Login(ClientKeyAt(3), AccountDataBody("mallory", "", kSenderModel, sender.udp_port()));
  ASSERT_TRUE(client.WaitForLog("appears", 30s)) << client.Log();

  // The reader takes everything in a thread of its own, notes the texts and when the client's
  // positions came, and sends its own position every 100 ms.
  std::atomic<bool> flooding{true}, reading{true};
  std::vector<int> reader_texts;  // the reader's thread, until it is joined
  std::atomic<size_t> reader_count{0};
  std::atomic<size_t> client_positions{0};  // those that came while the flood went on
  std::thread reader_thread([&] {
    auto next_position = std::chrono::steady_clock::now();
    while (reading) {
      if (std::chrono::steady_clock::now() >= next_position) {
        reader.Send(network::CommandHeader::UpdatePosition, network::UpdatePositionBody({}));
        next_position += 100ms;
      }
      const std::optional<Received> received = reader.Next(20ms);
      if (!received) {
        if (reader.closed()) return;
        continue;
      }
      if (received->header == static_cast<int>(network::CommandHeader::ReceiveJSON)) {
        std::string info, json;
        network::serializer::Deserialize(received->body, info, json);
        if (const int n = FloodNumber(json); n >= 0) {
          reader_texts.push_back(n);
          ++reader_count;
        }
      } else if (received->header == static_cast<int>(network::CommandHeader::PlayerPosition) && flooding) {
        // Only the client sends positions besides the reader itself.
        ++client_positions;
      }
    }
  });

  // The flood: one text after the other, each send taking as long as the server makes it, for
  // 8 s and then until three of the client's positions have come through it (the client sends
  // one every 30 frames, which a loaded machine with the sanitizers may take seconds to draw);
  // positions held back behind the flood never come, and the flood ends at its bound of 120 s
  // (scaled for a slower build). The sender reads its own copies between its texts.
  constexpr size_t kPositionsDuringFlood = 3;
  const std::string filler((1 << 20) - 40, 'x');
  int sent = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto flooding_for = [&] { return std::chrono::steady_clock::now() - start; };
  while ((flooding_for() < 8s || client_positions < kPositionsDuringFlood) && flooding_for() < Scaled(120s) &&
         !sender.closed()) {
    sender.Send(network::CommandHeader::SendJSON, "{\"type\":\"chat\",\"text\":\"" + ChatFlood::Marker(sent) + filler + "\"}");
    ++sent;
    while (sender.Next(0ms)) {
    }
  }
  flooding = false;
  const double flood_seconds = std::chrono::duration<double>(flooding_for()).count();
  const size_t positions_during_flood = client_positions;
  RecordProperty("texts_sent", sent);
  RecordProperty("flood_ms", static_cast<int>(flood_seconds * 1000));
  // Held back to the server's relay bound of the sender's address and key: a text of 1 MiB costs
  // 4 MiB (relayed to three, and read), so its burst of 16 MiB and 2 MiB a second take 4 texts
  // and then one every 2 s, besides what the sockets on the way hold (24 texts in 8 s); without
  // the bound the server takes hundreds in 8 s.
  EXPECT_LE(sent, 20 + flood_seconds / 2) << "in " << flood_seconds << " s";
  Tally tally(tree.dir() / "stdout.txt");
  EXPECT_TRUE(WaitUntil([&] { return tally.Count() >= sent; }, 60s)) << tally.Count() << " of " << sent;
  EXPECT_TRUE(WaitUntil([&] { return reader_count >= static_cast<size_t>(sent); }, 60s));
  reading = false;
  reader_thread.join();

  std::vector<int> all(static_cast<size_t>(sent));
  for (int i = 0; i < sent; ++i) all[static_cast<size_t>(i)] = i;
  EXPECT_EQ(tally.numbers(), all);
  EXPECT_EQ(reader_texts, all);
  // The client's positions reached the reader while the flood went on.
  RecordProperty("client_positions", static_cast<int>(positions_during_flood));
  EXPECT_GE(positions_during_flood, kPositionsDuringFlood) << "in " << flood_seconds << " s of flood";
  EXPECT_EQ(server.CountInLog("wait to be sent"), 0u);
  EXPECT_FALSE(reader.closed());
  EXPECT_FALSE(sender.closed());
  EXPECT_TRUE(client.Running());
  EXPECT_EQ(client.CountInLog("Connection status: 3"), 0u);
}

}  // namespace
