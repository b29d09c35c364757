// The world screen of the real client, driven with xdotool on a display of the test's own: what
// it draws over what and which part takes a click first, the screenshots of the P key, and
// the order of its end (the account file first, the cards last).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "tests/support/client/client_process.h"
#include "tests/support/client/mini_map_status.h"
#include "tests/support/client/png_pixels.h"
#include "tests/support/server/server_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Window positions of the default 800 x 600 screen.
constexpr Rgb kRed{255, 0, 0};
// A point of the chat box's frame away from its tabs and its text input, and the text input.
constexpr int kChatFrameX = 450, kChatFrameY = 530;
constexpr int kChatInputX0 = 260, kChatInputX1 = 540, kChatInputY0 = 556, kChatInputY1 = 570;
// How far a drag of 100 pixels in five steps may trail the mouse: two steps.
constexpr int kDragLag = 40;

// A board over the right three quarters of the window, filled with opaque red; it takes no
// chat text.
constexpr char kCoverCard[] = R"JS(/***MetaData***
{"name": "cover", "autorun": true}
***MetaData***/
InputBox.enable = false;
var board = Card.board;
board.set({left: 200, top: 0, width: 600, height: 600});
board.add(new UI.Label({docking: 15, left: 0, top: 0, right: 0, bottom: 0, text: "",
                        bgcolor: "#FF0000"}));
)JS";

// Two boards that overlap, each filled with one opaque colour; neither takes chat text.
constexpr char kBackCard[] = R"JS(/***MetaData***
{"name": "back", "autorun": true}
***MetaData***/
InputBox.enable = false;
Card.board.set({left: 100, top: 100, width: 400, height: 300});
Card.board.add(new UI.Label({docking: 15, left: 0, top: 0, right: 0, bottom: 0, text: "",
                             bgcolor: "#0000FF"}));
)JS";
constexpr char kFrontCard[] = R"JS(/***MetaData***
{"name": "front", "autorun": true}
***MetaData***/
InputBox.enable = false;
Card.board.set({left: 300, top: 150, width: 400, height: 300});
Card.board.add(new UI.Label({docking: 15, left: 0, top: 0, right: 0, bottom: 0, text: "",
                             bgcolor: "#FF0000"}));
)JS";

// At the end of the run: what the card's closing handler still finds, and two effects that only
// an account manager or a command manager that were still there would carry out.
constexpr char kCloserCard[] = R"JS(/***MetaData***
{"name": "closer", "autorun": true}
***MetaData***/
var me = 0, known = false;
Script.setInterval(function () {
  var id = Account.id();
  if (id) me = id;
  if (me && !known && Player.getFromId(me)) { known = true; Script.print("own player known"); }
}, 100);
Card.onClose = function () {
  Account.updateName("closing name");
  Network._sendJSONAll('{"sent":"while closing"}');
  var own = Player.getFromId(me);
  Script.print("closing: own id " + me + ", command " + typeof Account.id() + ", world " +
               typeof Account.modelName() + ", players " + (own ? "there" : "gone"));
};
)JS";

struct World : ClientFixture {
  // The client saves its screenshots into ./screenshot only when the folder exists.
  World() { fs::create_directories(tree.dir() / "screenshot"); }
  fs::path Shot(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "ss%03d.png", number);
    return tree.dir() / "screenshot" / name;
  }
  std::set<std::string> Shots() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree.dir() / "screenshot")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Holds P down for a while; the client reads the keyboard once a frame. By default long
  // enough for a slow frame to see it, short of the keyboard's auto-repeat.
  void PressP(std::chrono::milliseconds hold = 400ms) {
    client->Focus();
    display.Xdo({"keydown", "p"});
    std::this_thread::sleep_for(hold);
    display.Xdo({"keyup", "p"});
  }
  // A press of the left button at one window point, moved in five steps to another, released
  // there once the window shows `arrived`. The client reads the mouse once a frame: a release
  // seen in the same frame as the last step would leave the dragged thing short of it, and the
  // press is taken where the mouse is in the first frame that sees it, which on a loaded
  // machine may be a step or two on (kDragLag), so the dragged thing trails the mouse.
  void Drag(int x0, int y0, int x1, int y1, const std::function<bool(const PngPixels&)>& arrived) {
    const std::string window = std::to_string(client->Window());
    client->Focus();
    display.Xdo({"mousemove", "--window", window, std::to_string(x0), std::to_string(y0)});
    std::this_thread::sleep_for(200ms);
    display.Xdo({"mousedown", "1"});
    std::this_thread::sleep_for(200ms);
    for (int step = 1; step <= 5; ++step) {
      display.Xdo({"mousemove", "--window", window, std::to_string(x0 + (x1 - x0) * step / 5),
                   std::to_string(y0 + (y1 - y0) * step / 5)});
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(WaitForWindow(*client, arrived)) << "the drag did not arrive";
    display.Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(200ms);
  }
  // The next screenshot of the client's own, taken with P, read back.
  PngPixels TakeShot(int number) {
    PressP();
    EXPECT_TRUE(WaitForFile(Shot(number))) << client->Log();
    std::optional<PngPixels> image;
    // The file may still be being written when it appears.
    WaitUntil([&] { return (image = PngPixels::Read(Shot(number))).has_value(); }, 5s, 100ms);
    if (!image) {
      ADD_FAILURE() << "unreadable " << Shot(number);
      return PngPixels();
    }
    // Kept for looking at, under the test's name.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(QQO_TEST_OUTPUT_DIR);
    fs::copy_file(Shot(number),
                  fs::path(QQO_TEST_OUTPUT_DIR) / (test + "_" + std::to_string(number) + ".png"),
                  fs::copy_options::overwrite_existing);
    return *image;
  }
  static bool WaitForFile(const fs::path& path) {
    return WaitUntil([&] { return fs::exists(path); }, 20s);
  }
};

// Enter on the chat box's empty line gives the keyboard back to the world.
void LeaveChatBox(World& w) {
  w.client->Key("Return");
  std::this_thread::sleep_for(300ms);
}

TEST(WorldScreen, PTakesOneScreenshotPerPressAndNoneWhileTyping) {
  World w;
  // Files of an earlier run keep their numbers and their contents.
  std::ofstream(w.Shot(0), std::ios::binary) << "earlier 0";
  std::ofstream(w.Shot(1), std::ios::binary) << "earlier 1";
  w.Start();
  ASSERT_TRUE(EnterWorld(*w.client)) << w.client->Log();  // the chat box has the keyboard

  // A "p" typed into the chat box is text, not a screenshot.
  w.client->Key("p");
  std::this_thread::sleep_for(500ms);
  w.client->Key("BackSpace");
  LeaveChatBox(w);
  EXPECT_FALSE(fs::exists(w.Shot(2))) << "a screenshot while typing";

  // Held for two seconds: one screenshot. Pressed again: the next number.
  w.PressP(2s);
  ASSERT_TRUE(World::WaitForFile(w.Shot(2))) << w.client->Log();
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(fs::exists(w.Shot(3))) << "more than one screenshot for one press";
  w.PressP();
  ASSERT_TRUE(World::WaitForFile(w.Shot(3))) << w.client->Log();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(w.Shots(), (std::set<std::string>{"ss000.png", "ss001.png", "ss002.png", "ss003.png"}));
  EXPECT_EQ(ReadWholeFile(w.Shot(0)), "earlier 0");
  EXPECT_EQ(ReadWholeFile(w.Shot(1)), "earlier 1");
  for (int number : {2, 3}) {
    const auto image = PngPixels::Read(w.Shot(number));
    ASSERT_TRUE(image) << w.Shot(number);
    EXPECT_EQ(image->width(), 800);
    EXPECT_EQ(image->height(), 600);
  }
  EXPECT_TRUE(w.client->Running());
}

TEST(WorldScreen, DrawsTheBoxesOverTheBoardsAndGivesThemTheClickFirst) {
  World w;
  w.tree.AddCard("cover", kCoverCard);
  w.Start();
  ASSERT_TRUE(EnterWorld(*w.client)) << w.client->Log();  // the chat box has the keyboard
  LeaveChatBox(w);

  // The board hides the stage, the characters and the name tips (drawn before it); the chat box
  // and the mini map are drawn over it.
  const PngPixels first = w.TakeShot(0);
  const int area = (640 - 260) * (480 - 40);
  EXPECT_EQ(first.CountNear(260, 40, 640, 480, kRed), area) << "something was drawn over the board";
  EXPECT_TRUE(ShowsStatus(first, kOnlineStatus)) << "the mini map is not over the board";
  EXPECT_EQ(first.CountNear(kChatInputX0, kChatInputY0, kChatInputX1, kChatInputY1, kRed), 0)
      << "the chat box is not over the board";

  // A drag that starts on the board where it lies over the mini map moves the board, not the
  // mini map: the cards get the click before the mini map. The board moves 100 pixels left and
  // down, at least 60 of them (kDragLag).
  const auto board_moved = [](const PngPixels& shot) {
    constexpr PixelRect kNowCovered{150, 150, 190, 190}, kNowFree{620, 20, 690, 50};
    return shot.CountNear(kNowCovered, kRed) == kNowCovered.Area() &&
           shot.CountNear(kNowFree, kRed) == 0;
  };
  w.Drag(720, 60, 620, 160, board_moved);
  const PngPixels second = w.TakeShot(1);
  EXPECT_TRUE(board_moved(second)) << "the board did not move";
  EXPECT_TRUE(ShowsStatus(second, kOnlineStatus)) << "the mini map moved";

  // A drag on the chat box's frame, which lies over the board now, moves the chat box and
  // leaves the board where it is: the chat box gets the click before the cards. The box moves
  // 100 pixels left and up; where its text input was, the board shows, and the box lies over
  // the board at its new place (the part of the input's new place that a shorter move covers).
  constexpr PixelRect kOldInput{kChatInputX0, kChatInputY0, kChatInputX1, kChatInputY1};
  constexpr PixelRect kNewInput{kChatInputX0 - 100 + kDragLag, kChatInputY0 - 100,
                                kChatInputX1 - 100, kChatInputY1 - 100};
  const auto box_moved = [&](const PngPixels& shot) {
    return shot.CountNear(kOldInput, kRed) == kOldInput.Area() &&
           shot.CountNear(kNewInput, kRed) == 0;
  };
  w.Drag(kChatFrameX, kChatFrameY, kChatFrameX - 100, kChatFrameY - 100, box_moved);
  LeaveChatBox(w);
  const PngPixels third = w.TakeShot(2);
  EXPECT_EQ(third.CountNear(610, 300, 690, 400, kRed), 80 * 100) << "the board moved";
  EXPECT_EQ(third.CountNear(20, 20, 90, 90, kRed), 0) << "the board moved";
  EXPECT_TRUE(box_moved(third)) << "the chat box did not move over the board";
}

TEST(WorldScreen, ABoardRaisedByAClickIsDrawnLastAndTakesTheNextClickFirst) {
  World w;
  w.tree.AddCard("back", kBackCard);
  w.tree.AddCard("front", kFrontCard);
  w.Start();
  ASSERT_TRUE(EnterWorld(*w.client)) << w.client->Log();  // the chat box has the keyboard
  LeaveChatBox(w);
  constexpr Rgb kBlue{0, 0, 255};
  // Where the boards overlap, the later card's board lies in front.
  const PngPixels first = w.TakeShot(0);
  EXPECT_EQ(first.CountNear(310, 160, 490, 390, kRed), 180 * 230);

  // A click on the part of the back board that nothing covers raises it: from the next frame
  // on it is sorted last, drawn over the other board, and gets the input first.
  const auto back_in_front = [&](const PngPixels& shot) {
    return shot.CountNear(310, 160, 490, 390, kBlue) == 180 * 230;
  };
  w.client->ClickAt(150, 200);
  EXPECT_TRUE(WaitForWindow(*w.client, back_in_front)) << "not drawn in front";
  const PngPixels second = w.TakeShot(1);
  EXPECT_TRUE(back_in_front(second)) << "not drawn in front";

  // A drag that starts where the two overlap moves the raised board alone, 100 pixels down
  // (at least 60: its bottom edge passes 460, its top edge 160).
  const auto raised_moved = [&](const PngPixels& shot) {
    constexpr PixelRect kNowCovered{110, 410, 290, 450}, kNowFree{110, 110, 290, 150};
    return shot.CountNear(kNowCovered, kBlue) == kNowCovered.Area() &&
           shot.CountNear(kNowFree, kBlue) == 0;
  };
  w.Drag(400, 300, 400, 400, raised_moved);
  const PngPixels third = w.TakeShot(2);
  EXPECT_TRUE(raised_moved(third)) << "the raised board did not move";
  EXPECT_EQ(third.CountNear(510, 160, 690, 190, kRed), 180 * 30) << "the other board moved";
}

TEST(WorldScreen, EndsWithTheAccountSavedFirstAndTheCardsClosedLast) {
  ServerProcess server;
  World w;
  w.tree.UseServer(server.port());
  w.tree.AddCard("closer", kCloserCard);
  w.Start();
  ASSERT_TRUE(ReachTitle(*w.client)) << w.client->Log();
  // The start-up wrote the account with the default host; this run connects by another name.
  const fs::path account = w.tree.dir() / "account.xml";
  ASSERT_NE(ReadWholeFile(account).find("<host>127.0.0.1</host>"), std::string::npos)
      << ReadWholeFile(account);
  for (int i = 0; i < 12; ++i) w.client->Key("BackSpace");
  w.client->Type("localhost");
  std::this_thread::sleep_for(300ms);
  w.client->Key("Return");
  ASSERT_TRUE(w.client->WaitForLog("Screen: world", 60s)) << w.client->Log();
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000011")) << server.Log();
  // The players' list fills in once the server's answer to the update notice has come.
  ASSERT_TRUE(w.client->WaitForStdout("own player known", 60s)) << w.client->Stdout();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(ReadWholeFile(account).find("localhost"), std::string::npos)
      << "the account was saved before the end";

  w.client->Signal(SIGTERM);
  ASSERT_EQ(w.client->WaitExit(30s), 0) << w.client->Log();
  const std::string saved = ReadWholeFile(account);
  EXPECT_NE(saved.find("<host>localhost</host>"), std::string::npos) << saved;
  // Saved before the cards closed, and the closing handler finds no account manager.
  EXPECT_EQ(saved.find("closing name"), std::string::npos) << saved;
  // The closing handler runs after the world and the connection are gone and before the
  // players: nothing it sends reaches the server.
  const std::string out = w.client->Stdout();
  EXPECT_NE(out.find(", command undefined, world undefined, players there"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("own id 0,"), std::string::npos) << out;
  // The server has handled everything the client sent once it saw the connection's end.
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000001")) << server.Log();
  EXPECT_EQ(server.Log().find("while closing"), std::string::npos) << server.Log();
}

}  // namespace
