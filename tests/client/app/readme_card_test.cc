// The card that README.md gives a new user, taken from README.md itself and loaded by the real
// client: its board and label show, and it answers "hello" typed on the chat tab through the
// client's own server. So the example the README shows cannot go stale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/client/client_process.h"
#include "tests/support/client/png_pixels.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/files.h"

namespace {

using namespace std::chrono_literals;

// README.md marks its card with this comment, naming where the card goes, right before the
// fenced block that holds it.
constexpr char kMarker[] = "<!-- card: ";
// The server's log line of a JSON text it relays, and of a chat card's line.
constexpr char kRelayed[] = "Receive JSON: ";
constexpr char kChatLine[] = "Receive JSON: {\"type\":\"chat\",\"text\":";
// About half of a one-row label 200 pixels wide, in the label's background colour.
constexpr int kLabelPixels = 1500;

struct ReadmeCard {
  std::string folder;  // cards/<folder>/main.js
  std::string script;
};

// The card after the marker: the marker's path must be cards/<folder>/main.js and the next
// line must open a fenced block, which runs to the next line that is only its fence.
std::optional<ReadmeCard> FindReadmeCard(const std::string& readme, std::string* why) {
  const size_t marker = readme.find(kMarker);
  if (marker == std::string::npos) {
    *why = std::string("no \"") + kMarker + "\" line";
    return std::nullopt;
  }
  const size_t marker_end = readme.find(" -->\n", marker);
  if (marker_end == std::string::npos) {
    *why = "the marker line does not end with \" -->\"";
    return std::nullopt;
  }
  const std::string path = readme.substr(marker + sizeof(kMarker) - 1, marker_end - marker - (sizeof(kMarker) - 1));
  std::smatch match;
  if (!std::regex_match(path, match, std::regex("cards/([A-Za-z0-9_-]+)/main\\.js"))) {
    *why = "the marker names " + path + ", not cards/<folder>/main.js";
    return std::nullopt;
  }
  const size_t open = marker_end + 5;
  const size_t open_end = readme.find('\n', open);
  if (readme.compare(open, 3, "```") != 0 || open_end == std::string::npos) {
    *why = "no fenced block right after the marker";
    return std::nullopt;
  }
  const size_t close = readme.find("\n```\n", open_end);
  if (close == std::string::npos) {
    *why = "the card's fenced block does not end";
    return std::nullopt;
  }
  return ReadmeCard{match[1].str(), readme.substr(open_end + 1, close - open_end)};
}

// The first "bgcolor" of the script, #RRGGBB: what its label's background shows.
std::optional<Rgb> LabelColour(const std::string& script) {
  std::smatch match;
  if (!std::regex_search(script, match, std::regex("bgcolor: *\"#([0-9A-Fa-f]{6})\""))) return std::nullopt;
  const long value = std::strtol(match[1].str().c_str(), nullptr, 16);
  return Rgb{static_cast<int>(value >> 16), static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)};
}

int CountColour(const PngPixels& shot, const Rgb& colour) {
  return shot.CountNear(0, 0, shot.width(), shot.height(), colour);
}

TEST(ReadmeCard, ShowsItsBoardAndAnswersHelloInTheChat) {
  std::string why;
  const std::optional<ReadmeCard> card = FindReadmeCard(ReadWholeFile(QQO_README), &why);
  ASSERT_TRUE(card) << QQO_README << ": " << why;
  ASSERT_NE(card->script.find("/***MetaData***"), std::string::npos) << card->script;
  const std::optional<Rgb> colour = LabelColour(card->script);
  ASSERT_TRUE(colour) << "the README's card gives its label no bgcolor to look for:\n" << card->script;

  ClientFixture f;
  f.tree.AddCard(card->folder, card->script);
  f.Start();
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();

  // The board with its label: the label's background, which nothing else in the world has.
  int before = 0;
  EXPECT_TRUE(WaitForWindow(*f.client, [&](const PngPixels& shot) {
    before = CountColour(shot, *colour);
    return before >= kLabelPixels;
  })) << "the label does not show: " << before << " pixels of " << ToString(*colour) << "\n"
      << f.client->Log();
  f.client->WindowShot("readme_card_board");

  // The chat box has the keyboard when the world starts, on the chat card's tab.
  f.client->Type("hello");
  std::this_thread::sleep_for(300ms);
  f.client->Key("Return");
  ASSERT_TRUE(f.tree.WaitForServerLog(std::string(kChatLine) + "\"hello\"}")) << f.tree.ServerLog();
  // The card's answer: a second chat line from the client, relayed back to it.
  ASSERT_TRUE(WaitForText([&] { return f.tree.ServerLog(); }, kChatLine, 20s, 2)) << f.tree.ServerLog();
  const std::string log = f.tree.ServerLog();
  const size_t answer = log.find(kChatLine, log.find(kChatLine) + 1);
  const size_t json_start = answer + sizeof(kRelayed) - 1;
  const std::string json = log.substr(json_start, log.find('\n', answer) - json_start);
  EXPECT_TRUE(f.client->WaitForLog(json)) << json << "\n" << f.client->Log();
  // Its label has a new text: another count of background pixels.
  int after = 0;
  EXPECT_TRUE(WaitForWindow(*f.client, [&](const PngPixels& shot) {
    after = CountColour(shot, *colour);
    return after >= kLabelPixels && after != before;
  })) << "the label keeps its text: " << after << " pixels of " << ToString(*colour);
  f.client->WindowShot("readme_card_answered");
  EXPECT_EQ(f.client->CountInLog("ERROR"), 0u) << f.client->Log();
}

}  // namespace
