// The real client program with hostile files beside the shipped ones, driven like a person with
// xdotool: a model folder whose info.json nests 300,000 arrays deep and a card whose metadata
// block nests as deep. Both are left out with an error line, the other models and cards load,
// the title and the world come up, and a card that rebuilds the model database on and on in the
// world sees a folder added meanwhile in its next round and leaves the frames going.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/client/app/client_process.h"
#include "tests/client/app/title_screen.h"
#include "tests/common/files.h"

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

}  // namespace
