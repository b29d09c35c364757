// The chat box and the cards' boards drawn in a real (hidden) window with the skins of the
// runnable tree: the frame, the card tabs, the red console tab, the text, and a card's board
// with the messages that reached it. Skipped without a DISPLAY (run under xvfb-run -a).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/script/input_box.h"
#include "client/world/player_manager.h"
#include "network/player_field.h"
#include "network/serializer.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/window.h"
#include "tests/client/script/card_test_support.h"

namespace {

namespace fs = std::filesystem;
using cards_test::Eval;

struct Rgb {
  int r, g, b;
};

class CardsWindowTest : public cards_test::CardsTest {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) return;
    platform::GraphicsMode mode;
    mode.width = 800;
    mode.height = 600;
    mode.refresh_rate = 0;
    mode.hidden = true;
    mode.title = "cards window test";
    opened_ = platform::Init(mode) == 0;
  }
  static void TearDownTestSuite() {
    if (opened_) platform::End();
    opened_ = false;
  }
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: window tests skipped";
    ASSERT_TRUE(opened_) << "the window did not open";
    CardsTest::SetUp();
    base_set_up_ = true;
    if (!fs::exists("resources/images/gui/gui_inputbox_bg.png")) {
      GTEST_SKIP() << "no skins in " << QQO_RUN_DIR << " (build the target gui_resources)";
    }
    ASSERT_TRUE(platform::RegisterFontFile(std::string("resources/fonts/umeplus-p-gothic.ttf")) ||
                platform::RegisterFontFile(
                    std::string("/usr/share/fonts/truetype/umeplus/umeplus-p-gothic.ttf")));
    // The shipped chat card, as the runnable tree has it.
    fs::create_directories("cards/chat");
    fs::copy_file(fs::path(QQO_SOURCE_DIR) / "cards/chat/main.js", "cards/chat/main.js");
  }
  void TearDown() override {
    box_.reset();
    if (players_) accessor_->SetPlayerManager(std::weak_ptr<PlayerManager>());
    players_.reset();
    if (base_set_up_) CardsTest::TearDown();
  }

  // One frame as the world screen runs it: updates, then the draw pass.
  void RunFrame(InputState input, Rgb background = {0, 0, 0}) {
    manager_->RunMainThreadTasks();
    box_->Update(input);
    box_->AdvanceCaretBlink();
    manager_->SortCards();
    manager_->ProcessInput(input);
    manager_->Update();
    platform::SetBackgroundColor(background.r, background.g, background.b);
    platform::Clear();
    manager_->Draw();
    box_->Draw();
  }

  static Rgb Pixel(int x, int y) {
    std::vector<uint8_t> p = platform::ReadScreenPixels(x, y, 1, 1);
    if (p.size() != 4) return {-1, -1, -1};
    return {p[0], p[1], p[2]};
  }
  static bool Lit(const Rgb& c) { return c.r + c.g + c.b > 30; }

  // Whether any pixel of the rectangle is lit.
  static bool AnyLit(int x, int y, int width, int height) {
    std::vector<uint8_t> p = platform::ReadScreenPixels(x, y, width, height);
    for (size_t i = 0; i + 3 < p.size(); i += 4) {
      if (p[i] + p[i + 1] + p[i + 2] > 30) return true;
    }
    return false;
  }

  void Save(const std::string& name) {
    platform::SaveScreenPng(std::string(QQO_TEST_OUTPUT_DIR) + "/" + name, 0, 0, 800, 600);
  }

  static inline bool opened_ = false;
  bool base_set_up_ = false;
  std::unique_ptr<InputBox> box_;
  std::shared_ptr<PlayerManager> players_;
};

TEST_F(CardsWindowTest, ChatBoxFrameTabsAndConsoleTab) {
  manager_->LoadCards();
  box_ = std::make_unique<InputBox>(accessor_);
  box_->RebuildTabs();
  ASSERT_EQ(box_->tabs().size(), 1u);
  EXPECT_EQ(box_->tabs()[0].label, L"chat");
  Input::Reset();
  // The tabs follow a change of the frame's height one frame later (they are laid out before
  // the height step), so the picture is taken once the first frame's growth has settled.
  RunFrame(InputState::FromInput());
  RunFrame(InputState::FromInput());
  Save("chat_box.png");

  // Nothing is drawn above the tabs or right of the frame; the frame itself is.
  EXPECT_FALSE(AnyLit(box_->x(), box_->y() - 60, box_->width(), 40));
  EXPECT_FALSE(AnyLit(box_->x() + box_->width() + 4, box_->y(), 20, box_->height()));
  EXPECT_TRUE(AnyLit(box_->x(), box_->y() + 10, box_->width(), box_->height() - 10));
  // The card tab (the selected one) and the console tab, which is tinted red.
  const auto& tab = box_->tabs()[0];
  EXPECT_TRUE(AnyLit(tab.x + 2, tab.y + 2, tab.width - 4, 10));
  const auto& console = box_->console_tab();
  const Rgb red = Pixel(console.x + console.width / 2, console.y + 4);
  EXPECT_GT(red.r, red.g + 40) << red.r << "," << red.g << "," << red.b;
  EXPECT_GT(red.r, red.b + 40);

  // Unfocused, the frame is drawn dimmer.
  const Rgb focused = Pixel(box_->x() + box_->width() / 2, box_->y() + box_->height() - 6);
  box_->ReleaseFocus();
  RunFrame(InputState::FromInput());
  const Rgb unfocused = Pixel(box_->x() + box_->width() / 2, box_->y() + box_->height() - 6);
  EXPECT_LT(unfocused.r + unfocused.g + unfocused.b, focused.r + focused.g + focused.b);
}

TEST_F(CardsWindowTest, ChatCardShowsReceivedMessagesWithTheSendersName) {
  manager_->LoadCards();
  players_ = std::make_shared<PlayerManager>(accessor_);
  accessor_->SetPlayerManager(players_);
  players_->ApplyUpdate(network::serializer::Serialize(
      uint32_t{7}, uint32_t{1}, static_cast<uint16_t>(PlayerField::Name), std::string("alice"),
      static_cast<uint16_t>(PlayerField::Login), uint8_t{1}));
  box_ = std::make_unique<InputBox>(accessor_);
  box_->RebuildTabs();
  auto chat = Find("chat");
  ASSERT_TRUE(chat);
  EXPECT_EQ(Eval(*chat, "ChatLog.last()"), "* alice joined");

  Input::Reset();
  RunFrame(InputState::FromInput());
  // The board sits at the bottom left: before any message it shows only the login line.
  manager_->OnReceiveJSON("{\"id\":\"7\",\"time\":\"2024-01-01T00:00:00\"}",
                          "{\"type\":\"chat\",\"text\":\"hello there\"}");
  manager_->OnReceiveJSON("{\"id\":\"99\"}", "{\"type\":\"chat\",\"text\":\"who am I\"}");
  manager_->OnReceiveJSON("{}", "not json at all");
  manager_->OnReceiveJSON("{}", "{\"type\":\"other\"}");
  EXPECT_EQ(Eval(*chat, "ChatLog.count()"), "3");
  EXPECT_EQ(Eval(*chat, "ChatLog.last()"), "???: who am I");
  for (int i = 0; i < 3; ++i) RunFrame(InputState::FromInput());
  Save("chat_card.png");
  // The board's frame and its text lie inside its rectangle (220 x 200 at the bottom left),
  // clear of the chat box.
  EXPECT_TRUE(AnyLit(12, 600 - 12 - 200, 220, 200));
  EXPECT_LT(12 + 220, box_->x());
  EXPECT_FALSE(AnyLit(300, 100, 100, 100));
}

// WCAG's relative luminance of an sRGB colour and the contrast ratio of two colours.
double Luminance(const Rgb& c) {
  auto channel = [](int v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double Contrast(const Rgb& a, const Rgb& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of a pixel of the rectangle against `background`: the text's own, since
// the glyphs' cores are drawn in the text colour.
double TextContrast(int x, int y, int width, int height, const Rgb& background) {
  const std::vector<uint8_t> p = platform::ReadScreenPixels(x, y, width, height);
  double best = 1;
  for (size_t i = 0; i + 3 < p.size(); i += 4) best = std::max(best, Contrast({p[i], p[i + 1], p[i + 2]}, background));
  return best;
}

// The chat card's board over a pale world (the screens' pale green, and white): every line,
// the login line as the messages, stands out from what is behind it; a text of 1 MiB shows as
// its first few hundred characters and "…".
TEST_F(CardsWindowTest, ChatCardLinesAreReadableAndLongTextsAreCut) {
  manager_->LoadCards();
  players_ = std::make_shared<PlayerManager>(accessor_);
  accessor_->SetPlayerManager(players_);
  players_->ApplyUpdate(network::serializer::Serialize(
      uint32_t{7}, uint32_t{1}, static_cast<uint16_t>(PlayerField::Name), std::string("alice"),
      static_cast<uint16_t>(PlayerField::Login), uint8_t{1}));
  box_ = std::make_unique<InputBox>(accessor_);
  box_->RebuildTabs();
  auto chat = Find("chat");
  ASSERT_TRUE(chat);
  manager_->OnReceiveJSON("{\"id\":\"7\"}", "{\"type\":\"chat\",\"text\":\"hello there\"}");
  ASSERT_EQ(Eval(*chat, "ChatLog.count()"), "2");

  // The board's list starts 10 pixels inside the board (220 x 200, 12 from the bottom left);
  // each line is one row of 17 pixels.
  const int list_x = 12 + 10, list_y = 600 - 12 - 200 + 10, list_width = 200;
  for (const Rgb world : {Rgb{157, 212, 187}, Rgb{255, 255, 255}}) {
    Input::Reset();
    for (int i = 0; i < 3; ++i) RunFrame(InputState::FromInput(), world);
    Save(world.r == 255 ? "chat_card_on_white.png" : "chat_card_on_pale_green.png");
    // Behind the text: the right end of each row, which no glyph reaches.
    for (int row = 0; row < 2; ++row) {
      const int y = list_y + 17 * row;
      const Rgb behind = Pixel(list_x + list_width - 8, y + 9);
      EXPECT_GE(TextContrast(list_x, y + 1, 150, 16, behind), 4.5)
          << "row " << row << " over " << world.r << "," << world.g << "," << world.b;
    }
  }

  // A text of 1 MiB, then one of characters outside the basic plane whose cut falls inside a
  // pair: both are cut where a whole character ends.
  manager_->OnReceiveJSON("{\"id\":\"7\"}", "{\"type\":\"chat\",\"text\":\"" + std::string(1 << 20, 'x') + "\"}");
  EXPECT_EQ(Eval(*chat, "ChatLog.last().length"), "301");
  EXPECT_EQ(Eval(*chat, "ChatLog.last().slice(-1) === '\\u2026'"), "true");
  EXPECT_EQ(Eval(*chat, "ChatLog.last().slice(0, 9)"), "alice: xx");
  std::string smiles;
  for (int i = 0; i < 1000; ++i) smiles += "\xF0\x9F\x98\x80";  // U+1F600
  manager_->OnReceiveJSON("{\"id\":\"7\"}", "{\"type\":\"chat\",\"text\":\"" + smiles + "\"}");
  // "alice: " takes 7 units; the pair at units 299 and 300 does not fit.
  EXPECT_EQ(Eval(*chat, "ChatLog.last().length"), "300");
  EXPECT_EQ(Eval(*chat, "ChatLog.last().slice(-3) === '\\uD83D\\uDE00\\u2026'"), "true");
  for (int i = 0; i < 20; ++i) {
    manager_->OnReceiveJSON("{\"id\":\"7\"}", "{\"type\":\"chat\",\"text\":\"" + std::string(1 << 20, 'y') + "\"}");
  }
  EXPECT_EQ(Eval(*chat, "ChatLog.last().length"), "301");
  Input::Reset();
  for (int i = 0; i < 3; ++i) RunFrame(InputState::FromInput(), Rgb{157, 212, 187});
  Save("chat_card_long_texts.png");
  // The board is filled with the last text's rows; each stands out from the panel.
  for (int row = 0; row < 10; ++row) {
    const int y = list_y + 17 * row;
    const Rgb behind = Pixel(list_x + list_width - 4, y + 9);
    EXPECT_GE(TextContrast(list_x, y + 1, 150, 16, behind), 4.5) << "row " << row;
  }
}

}  // namespace
