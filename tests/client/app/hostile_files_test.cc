// The real client program with hostile files beside the shipped ones, driven like a person with
// xdotool: a model folder whose info.json nests 300,000 arrays deep and a card whose metadata
// block nests as deep. Both are left out with an error line, the other models and cards load,
// the title and the world come up, and a card that rebuilds the model database on and on in the
// world sees a folder added meanwhile in its next round and leaves the frames going. Then an
// info.json, a config.json and a metadata block each one byte past the JSON reader's size bound
// (the reader takes no more than that of any file, so a longer one shows the same): each is
// refused with its error line and the client comes up as without them.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/json_reader.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/title_screen.h"
#include "tests/support/files.h"
#include "tests/support/flat_json.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kDeep = std::string(300000, '[') + std::string(300000, ']');

// Rebuilds at load (on the loader thread), then in the world twice every 100 ms.
constexpr char kRebuildCard[] = R"JS(/***MetaData***
{"name": "rebuilder", "autorun": true}
***MetaData***/
Model.rebuild();
Script.print("models after rebuild: " + Model.all().join("|"));
var rounds = 0;
Script.setInterval(function () {
  Model.rebuild();
  Model.rebuild();
  if (++rounds % 20 == 0) Script.print("rebuild rounds " + rounds + ": " + Model.all().join("|"));
}, 100);
)JS";

TEST(HostileFilesApp, DeepInfoJsonAndDeepCardMetadataAreSkippedAndTheClientRuns) {
  ClientTree tree;
  const fs::path deep_model = tree.dir() / "resources" / "models" / "deep_model";
  WriteFile(deep_model / "info.json", "{\"name\": \"char:Deep:Model\", \"x\": " + kDeep + "}");
  WriteFile(deep_model / "m.pmd", "");
  tree.AddCard("deep_card",
               "/***MetaData***\n{\"name\": \"deep card\", \"x\": " + kDeep +
                   "}\n***MetaData***/\nScript.print(\"deep card ran\");\n");
  tree.AddCard("rebuilder", kRebuildCard);
  VirtualDisplay display;
  ClientProcess client(tree, display);

  ASSERT_TRUE(ReachTitle(client)) << client.Log();
  EXPECT_TRUE(WaitForWindow(client, ShowsTitle)) << "the title screen does not show";
  client.Screenshot("deep_files_title");
  // The folder is logged once (the loading screen's build and the card's rebuild at load find
  // the same), the card once; the card is not loaded, its script never ran.
  EXPECT_EQ(client.CountInLog("deep_model/info.json(1): arrays and objects nested deeper than 256 levels"),
            1u)
      << client.Log();
  EXPECT_EQ(client.CountInLog("arrays and objects nested deeper than 256 levels"), 2u) << client.Log();
  EXPECT_EQ(client.Stdout().find("deep card ran"), std::string::npos) << client.Stdout();
  // The rebuild at load lists the shipped models at once, and not the deep one.
  ASSERT_TRUE(client.WaitForStdout("models after rebuild: ", 20s)) << client.Stdout();
  const std::string out = client.Stdout();
  const std::string listed = out.substr(out.find("models after rebuild: "));
  EXPECT_NE(listed.find("char:アンノウン:ささめ(ほしかげ)式"), std::string::npos) << listed;
  EXPECT_NE(listed.find("stage:ナギサ町"), std::string::npos) << listed;
  EXPECT_EQ(listed.substr(0, listed.find('\n')).find("char:Deep:Model"), std::string::npos) << listed;

  // The world, with the rebuilder at work: the frames go on, so each line typed into the chat
  // box goes out at its Enter, and the rebuilder's rounds go on too.
  client.Key("Return");
  ASSERT_TRUE(WaitForWorldFrame(client)) << client.Log();
  for (const std::string line : {"first line", "second line", "third line"}) {
    client.Type(line);
    client.Key("Return");
    const std::string sent = "Receive JSON: {\"type\":\"chat\",\"text\":\"" + line + "\"}";
    EXPECT_TRUE(tree.WaitForServerLog(sent, 30s)) << tree.ServerLog();
  }
  EXPECT_TRUE(client.WaitForStdout("rebuild rounds ", 30s, 3)) << client.Stdout();
  // A folder added now is in the card's list of its next round.
  WriteFile(tree.dir() / "resources" / "models" / "late_model" / "m.pmd", "");
  WriteFile(tree.dir() / "resources" / "models" / "late_model" / "info.json",
            "{\"name\": \"char:Late:Model\"}");
  EXPECT_TRUE(client.WaitForStdout("|char:Late:Model", 30s)) << client.Stdout();
  client.Screenshot("deep_files_world");
  EXPECT_TRUE(client.Running());
  client.Signal(SIGTERM);
  EXPECT_EQ(client.WaitExit(15s), 0) << client.Log();
}

// A flat array one byte past the size bound (the reader stops there, however long the file is),
// in the model folder's info.json, in the client's config.json (beside a window size of its own)
// and in a card's metadata block, and a card whose main.js is 128 MiB: none of them is read
// whole. The folder and the cards are left out (the errors name their files), the configuration
// keeps every default (so the window is 800 by 600), and the title comes up with the shipped
// models and the other cards.
TEST(HostileFilesApp, HugeInfoJsonConfigAndCardMetadataAreRefusedAndTheClientRuns) {
  constexpr size_t kHuge = kMaxJsonBytes + 1;
  ClientTree tree;
  // The ports written out, so that the file is the size it is made.
  tree.WriteConfig(flat_json::FlatArrayObject(kHuge, "\"port\": " + std::to_string(tree.port()) +
                                                         ", \"udp_port\": " + std::to_string(tree.udp_port()) +
                                                         ", \"screen_width\": 1024, \"screen_height\": 700, "));
  const fs::path huge_model = tree.dir() / "resources" / "models" / "huge_model";
  WriteFile(huge_model / "info.json", flat_json::FlatArrayObject(kHuge, "\"name\": \"char:Huge:Model\", "));
  WriteFile(huge_model / "m.pmd", "");
  // The card's metadata is past the JSON bound, its file (2 MiB) within a script file's.
  tree.AddCard("huge_card", "/***MetaData***\n" +
                                flat_json::FlatArrayObject(size_t{2} << 20, "\"name\": \"huge card\", ") +
                                "\n***MetaData***/\nScript.print(\"huge card ran\");\n");
  // A main.js of 128 MiB (sparse) is refused as a whole, read no further than its bound.
  tree.AddCard("giant_card", "/***MetaData***\n{\"name\": \"giant\"}\n***MetaData***/\n"
                             "Script.print(\"giant card ran\");\n//");
  fs::resize_file(tree.dir() / "cards" / "giant_card" / "main.js", size_t{128} << 20);
  tree.AddCard("lister", "/***MetaData***\n{\"name\": \"lister\"}\n***MetaData***/\n"
                         "Script.print(\"models at load: \" + Model.all().join(\"|\"));\n");
  VirtualDisplay display;
  ClientProcess client(tree, display);

  ASSERT_TRUE(ReachTitle(client)) << client.Log();
  const PngPixels title = client.WindowShot("huge_files_title");
  EXPECT_EQ(title.width(), 800);
  EXPECT_EQ(title.height(), 600);
  const std::string too_long =
      ": longer than the " + std::to_string(kMaxJsonBytes) + " bytes that a JSON text may have";
  // The configuration is read twice, for the window and by the loader; the folder and the card
  // once each.
  EXPECT_EQ(client.CountInLog("ERROR: config.json is refused" + too_long + "; every setting keeps its default"),
            2u)
      << client.Log();
  EXPECT_EQ(client.CountInLog("ERROR: ./resources/models/huge_model/info.json" + too_long), 1u) << client.Log();
  EXPECT_EQ(client.CountInLog("ERROR: cards/huge_card/main.js" + too_long), 1u) << client.Log();
  EXPECT_EQ(client.CountInLog("ERROR: The card in cards/giant_card is not loaded: cards/giant_card/main.js is "
                              "larger than the 8388608 bytes a script file may have"),
            1u)
      << client.Log();
  EXPECT_EQ(client.CountInLog(too_long), 4u) << client.Log();

  ASSERT_TRUE(client.WaitForStdout("models at load: ", 20s)) << client.Stdout();
  const std::string out = client.Stdout();
  EXPECT_EQ(out.find("huge card ran"), std::string::npos) << out;
  EXPECT_EQ(out.find("giant card ran"), std::string::npos) << out;
  const std::string listed = out.substr(out.find("models at load: "));
  const std::string line = listed.substr(0, listed.find('\n'));
  EXPECT_NE(line.find("char:アンノウン:ささめ(ほしかげ)式"), std::string::npos) << line;
  EXPECT_NE(line.find("stage:ナギサ町"), std::string::npos) << line;
  EXPECT_EQ(line.find("char:Huge:Model"), std::string::npos) << line;
  EXPECT_TRUE(client.Running());
  client.Signal(SIGTERM);
  EXPECT_EQ(client.WaitExit(15s), 0) << client.Log();
}

}  // namespace
