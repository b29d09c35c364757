// The chat box and the cards' boards drawn in a real (hidden) window with the skins of the
// runnable tree: the frame, the card tabs, the red console tab, the text, and a card's board
// with the messages that reached it. Skipped without a DISPLAY (run under xvfb-run -a).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/script/input_box.h"
#include "client/world/player_manager.h"
#include "network/player_field.h"
#include "network/utils.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/window.h"
#include "tests/client/cards/card_test_support.h"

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
  void RunFrame(InputState input) {
    manager_->RunMainThreadTasks();
    box_->Update(input);
    box_->AdvanceCaretBlink();
    manager_->SortCards();
    manager_->ProcessInput(input);
    manager_->Update();
    platform::SetBackgroundColor(0, 0, 0);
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
  players_->ApplyUpdate(network::Utils::Serialize(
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

}  // namespace
