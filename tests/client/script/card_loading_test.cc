// Loading cards from ./cards: the metadata block, the folder rules, the load order, autorun,
// the board every card gets from qqo.js, and the storage file through a card's whole life.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/script/card_metadata.h"
#include "client/script/card_storage.h"
#include "client/script/script_file.h"
#include "common/json_reader.h"
#include "tests/client/script/card_test_support.h"
#include "tests/support/deep_json.h"
#include "tests/support/flat_json.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;
using deep_json::Arrays;

struct MetadataCase {
  const char* label;
  std::string text;
  bool valid;
  CardMetadata expected;
};

CardMetadata Meta(std::string name, bool group = false, bool autorun = true,
                  std::string author = "", std::string caption = "", std::string icon = "") {
  return CardMetadata{std::move(name), std::move(author), std::move(caption), std::move(icon),
                      group, autorun};
}

TEST(CardMetadataTest, BlocksAndTheirKeys) {
  const std::vector<MetadataCase> cases = {
      {"all keys", "/***MetaData***{\"name\":\"n\",\"author\":\"a\",\"caption\":\"c\","
                   "\"icon\":\"i.png\",\"group\":true,\"autorun\":false}***MetaData***/",
       true, Meta("n", true, false, "a", "c", "i.png")},
      {"defaults", "/***MetaData***{}***MetaData***/", true, Meta("")},
      {"numeric booleans", "/***MetaData***{\"group\":\"1\",\"autorun\":\"0\"}***MetaData***/",
       true, Meta("", true, false)},
      {"booleans that do not convert keep their defaults",
       "/***MetaData***{\"group\":\"yes\",\"autorun\":\"maybe\"}***MetaData***/", true, Meta("")},
      {"a name that is an object is empty",
       "/***MetaData***{\"name\":{\"x\":1},\"other\":5}***MetaData***/", true, Meta("")},
      {"text around the block and a second block",
       "var a = 1;\n/***MetaData***\n{\"name\":\"first\"}\n***MetaData***/\n"
       "/***MetaData***{\"name\":\"second\"}***MetaData***/",
       true, Meta("first")},
      {"UTF-8 kept as it stands",
       "/***MetaData***{\"name\":\"\xE3\x83\x81\xE3\x83\xA3\xE3\x83\x83\xE3\x83\x88\"}"
       "***MetaData***/",
       true, Meta("\xE3\x83\x81\xE3\x83\xA3\xE3\x83\x83\xE3\x83\x88")},
      {"no markers", "var a = 1;", false, {}},
      {"no end marker", "/***MetaData***{\"name\":\"x\"}", false, {}},
      {"markers in the wrong order", "***MetaData***/{}/***MetaData***", false, {}},
      {"overlapping markers run to the end and are no JSON", "/***MetaData***/ {\"name\":\"x\"}",
       false, {}},
      {"not JSON", "/***MetaData***{name: x}***MetaData***/", false, {}},
      // The block's object is one of the 256 levels that the reader takes.
      {"nesting at the bound",
       "/***MetaData***{\"name\":\"n\",\"x\":" + Arrays(kMaxJsonDepth - 1) + "}***MetaData***/",
       true, Meta("n")},
      {"nesting past the bound",
       "/***MetaData***{\"name\":\"n\",\"x\":" + Arrays(kMaxJsonDepth) + "}***MetaData***/",
       false, {}},
      {"a block at the size bound",
       "/***MetaData***" + flat_json::FlatArrayObject(kMaxJsonBytes, "\"name\":\"n\",") + "***MetaData***/",
       true, Meta("n")},
      {"a block past the size bound",
       "/***MetaData***" + flat_json::FlatArrayObject(kMaxJsonBytes + 1, "\"name\":\"n\",") + "***MetaData***/",
       false, {}},
  };
  for (const MetadataCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    std::optional<CardMetadata> metadata = ReadCardMetadata(c.text, &error);
    ASSERT_EQ(metadata.has_value(), c.valid) << error;
    if (!c.valid) continue;
    EXPECT_EQ(metadata->name, c.expected.name);
    EXPECT_EQ(metadata->author, c.expected.author);
    EXPECT_EQ(metadata->caption, c.expected.caption);
    EXPECT_EQ(metadata->icon, c.expected.icon);
    EXPECT_EQ(metadata->group, c.expected.group);
    EXPECT_EQ(metadata->autorun, c.expected.autorun);
  }
}

// Each text is cut to its bound in characters (a UTF-8 sequence is one), never inside a sequence,
// and the cut is noted with the whole length; a text at its bound is kept whole.
TEST(CardMetadataTest, TextsAreCutToTheirBounds) {
  const std::string kana = "\xE3\x81\x82";  // one character, three bytes
  const auto repeat = [](const std::string& unit, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += unit;
    return text;
  };
  const struct {
    const char* key;
    size_t most;
    std::string CardMetadata::*field;
  } fields[] = {{"name", CardMetadata::kMaxNameChars, &CardMetadata::name},
                {"author", CardMetadata::kMaxAuthorChars, &CardMetadata::author},
                {"caption", CardMetadata::kMaxCaptionChars, &CardMetadata::caption},
                {"icon", CardMetadata::kMaxIconChars, &CardMetadata::icon}};
  for (const auto& f : fields) {
    for (const std::string& unit : {std::string("x"), kana}) {
      SCOPED_TRACE(std::string(f.key) + " of " + std::to_string(unit.size()) + "-byte characters");
      const auto read = [&](size_t chars) {
        std::string error;
        std::optional<CardMetadata> metadata = ReadCardMetadata(
            "/***MetaData***{\"" + std::string(f.key) + "\": \"" + repeat(unit, chars) + "\"}***MetaData***/", &error);
        EXPECT_TRUE(metadata) << error;
        return metadata.value_or(CardMetadata{});
      };
      const CardMetadata at = read(f.most);
      EXPECT_EQ(at.*f.field, repeat(unit, f.most));
      EXPECT_EQ(at.cut, "");
      // (Within the bytes that the JSON reader takes.)
      const CardMetadata past = read(300000);
      EXPECT_EQ(past.*f.field, repeat(unit, f.most));
      EXPECT_EQ(past.cut, std::string(f.key) + " of 300000 characters");
    }
  }
}

// A block that is refused names the file, and the line in the whole file, as the JSON reader
// writes its errors; a block too long has no line.
TEST(CardMetadataTest, AnErrorNamesTheFileAndItsLine) {
  const struct {
    std::string text;
    std::string starts;
  } cases[] = {
      {"/***MetaData***{name: 1}***MetaData***/", "cards/a/main.js(1): "},
      {"var a;\n\n/***MetaData***\n{\"name\": \"n\",\n name: 1}\n***MetaData***/", "cards/a/main.js(5): "},
      {"/***MetaData***" + flat_json::FlatArrayObject(kMaxJsonBytes + 1, "") + "***MetaData***/",
       "cards/a/main.js: longer than the "},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadCardMetadata(c.text, &error, "cards/a/main.js"));
    EXPECT_EQ(error.rfind(c.starts, 0), 0u) << error;
  }
}

using CardLoadingTest = CardsTest;

TEST_F(CardLoadingTest, FoldersLoadInNameOrderAndOnlyFoldersWithMainJs) {
  // Created out of order, so that a directory listing is unlikely to give name order by chance.
  for (const char* name : {"m", "b", "z", "a", "k", "c"}) WriteSimpleCard(name, "");
  WriteFile("cards/no_main/readme.txt", "not a card");
  WriteFile("cards/main.js", "/***MetaData***{\"name\":\"stray\"}***MetaData***/");
  WriteFile("cards/plain_file", "x");
  manager_->LoadCards();
  EXPECT_EQ(CardNames(), (std::vector<std::string>{"a", "b", "c", "k", "m", "z"}));

  // The same order reaches the events: each card records its name for a received JSON.
  for (const auto& card : manager_->cards()) {
    Eval(*card, "Network._onReceiveJSON = function () { record(InputBox.message); };"
                "InputBox.message = '" + card->GetName() + "';");
  }
  InstallRecorders();
  manager_->OnReceiveJSON("{}", "{}");
  Settle();
  // Every card gets it once, each on its own thread (in no order between them).
  std::vector<std::string> records = Records();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"a", "b", "c", "k", "m", "z"}));
}

TEST_F(CardLoadingTest, NoCardFolderIsLoggedAndLoadsNothing) {
  std::filesystem::remove_all("cards");
  const size_t before = cards_test::LogCount("Connot find card directory");
  manager_->LoadCards();
  EXPECT_TRUE(manager_->cards().empty());
  EXPECT_EQ(cards_test::LogCount("Connot find card directory"), before + 1);
}

TEST_F(CardLoadingTest, BadMetadataSkipsTheCardWithALogLine) {
  WriteFile("cards/nomarkers/main.js", "Script.print('ran');");
  WriteFile("cards/badjson/main.js", "/***MetaData***{name: 1}***MetaData***/ Script.print('ran');");
  // 300,000 nested arrays in the block: refused before the JSON reader descends into them.
  WriteCard("deep",
            "{\"name\": \"deep\", \"x\": " + Arrays(300000) + "}",
            "Script.print('ran');");
  WriteSimpleCard("good", "");
  const size_t before = cards_test::LogCount("Cannot read script metadata : cards/nomarkers/main.js");
  const size_t deep_before = cards_test::LogCount("arrays and objects nested deeper than 256 levels");
  const size_t named_before = cards_test::LogCount("ERROR: cards/badjson/main.js(1): ");
  const size_t deep_named_before = cards_test::LogCount("ERROR: cards/deep/main.js(2): arrays and objects nested");
  const size_t unnamed_before = cards_test::LogCount("<unspecified file>");
  testing::internal::CaptureStdout();
  manager_->LoadCards();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CardNames(), std::vector<std::string>{"good"});
  EXPECT_EQ(out.find("ran\n"), std::string::npos);
  EXPECT_EQ(cards_test::LogCount("Cannot read script metadata : cards/nomarkers/main.js"),
            before + 1);
  EXPECT_EQ(cards_test::LogCount("arrays and objects nested deeper than 256 levels"), deep_before + 1);
  // The errors of the reader name the card's file.
  EXPECT_EQ(cards_test::LogCount("ERROR: cards/badjson/main.js(1): "), named_before + 1);
  EXPECT_EQ(cards_test::LogCount("ERROR: cards/deep/main.js(2): arrays and objects nested"), deep_named_before + 1);
  EXPECT_EQ(cards_test::LogCount("<unspecified file>"), unnamed_before);
}

TEST_F(CardLoadingTest, AutorunFalseLoadsWithBoardButDoesNotRun) {
  WriteCard("quiet", "{\"name\": \"quiet\", \"autorun\": false}",
            "InputBox.onEnter = function () {}; var ran = true;");
  WriteCard("loud", "{\"name\": \"loud\"}", "var ran = true;");
  manager_->LoadCards();
  auto quiet = Find("quiet");
  auto loud = Find("loud");
  ASSERT_TRUE(quiet && loud);
  EXPECT_EQ(Eval(*quiet, "typeof ran"), "undefined");
  EXPECT_FALSE(quiet->HasEnterHandler());
  EXPECT_EQ(Eval(*loud, "ran"), "true");
  // Both have their board from qqo.js; a board with no children is not raised yet.
  for (auto* card : {quiet.get(), loud.get()}) {
    EXPECT_EQ(Eval(*card, "Card.board instanceof UI.Board && Card.board instanceof UI._Board"),
              "true");
    EXPECT_EQ(card->GetBoardOrder(), 0);
  }
}

TEST_F(CardLoadingTest, MissingNameGivesEmptyNameAndScriptErrorsArePrinted) {
  WriteCard("anonymous", "{\"author\": \"someone\"}", "throw new Error('bad \\u0007 card');");
  WriteCard("fine", "{\"name\": \"fine\"}", "var x = 1;");
  testing::internal::CaptureStdout();
  manager_->LoadCards();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CardNames(), (std::vector<std::string>{"", "fine"}));
  EXPECT_EQ(manager_->cards()[0]->author(), "someone");
  // The error reaches standard output escaped; the card that ran cleanly prints nothing.
  EXPECT_NE(out.find("Error: Error: bad \\x07 card\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\a'), std::string::npos);
}

TEST_F(CardLoadingTest, MissingScriptFileIsReported) {
  auto card = std::make_shared<Card>(accessor_, "cards/multi", Meta("multi"),
                                     std::vector<std::string>{"one.js", "two.js"});
  WriteFile("cards/multi/two.js", "var two = 2;");
  testing::internal::CaptureStdout();
  card->Run();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error: cards/multi/one.js No such file.\n"), std::string::npos) << out;
  EXPECT_EQ(Eval(*card, "two"), "2");
}

// A main.js past the bound of a script file (a sparse file of 128 MiB) is refused with one line
// naming the card's folder and the file; one at the bound loads and runs. Of a card's other
// script files, one past the bound is refused naming the card and the file, and the next runs.
TEST_F(CardLoadingTest, ScriptFilesPastTheirBoundAreRefused) {
  const std::string head = "/***MetaData***\n{\"name\": \"giant\"}\n***MetaData***/\nScript.print('giant ran');\n//";
  WriteFile("cards/giant/main.js", head);
  std::filesystem::resize_file("cards/giant/main.js", size_t{128} << 20);
  const std::string at_bound = "/***MetaData***\n{\"name\": \"at bound\"}\n***MetaData***/\nvar ran = true;\n//";
  WriteFile("cards/at_bound/main.js", at_bound + std::string(kMaxScriptFileBytes - at_bound.size(), 'x'));
  WriteSimpleCard("good", "var ran = true;");
  const std::string refused = "ERROR: The card in cards/giant is not loaded: cards/giant/main.js is larger than the " +
                              std::to_string(kMaxScriptFileBytes) + " bytes a script file may have";
  const size_t before = cards_test::LogCount(refused);
  testing::internal::CaptureStdout();
  manager_->LoadCards();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CardNames(), (std::vector<std::string>{"at bound", "good"}));
  EXPECT_EQ(cards_test::LogCount(refused), before + 1);
  EXPECT_EQ(out.find("giant ran"), std::string::npos) << out;
  for (const char* name : {"at bound", "good"}) EXPECT_EQ(Eval(*Find(name), "ran"), "true") << name;

  auto card = std::make_shared<Card>(accessor_, "cards/multi", Meta("multi"),
                                     std::vector<std::string>{"big.js", "small.js"});
  WriteFile("cards/multi/big.js", "var big = 1;//" + std::string(kMaxScriptFileBytes, 'x'));
  WriteFile("cards/multi/small.js", "var small = 2;");
  const std::string big = "The script cards/multi/big.js of card multi is larger than the " +
                          std::to_string(kMaxScriptFileBytes) + " bytes a script file may have: it is not run";
  const size_t big_before = cards_test::LogCount("ERROR: " + big);
  testing::internal::CaptureStdout();
  card->Run();
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error: " + big + "\n"), std::string::npos) << out;
  EXPECT_EQ(cards_test::LogCount("ERROR: " + big), big_before + 1);
  EXPECT_EQ(Eval(*card, "typeof big"), "undefined");
  EXPECT_EQ(Eval(*card, "small"), "2");
}

TEST_F(CardLoadingTest, ManyCardsRunInLoadOrderAndABrokenOneIsReportedAtItsTurn) {
  // More cards than the loader makes ahead of the one whose turn it is, and than it has threads;
  // four of them broken in four ways. Standard output carries the log lines and what the scripts
  // print, in the order they came.
  ASSERT_GT(size_t{22}, CardManager::kLoadAhead + CardManager::kLoadThreads);
  std::vector<std::string> expected;
  std::vector<std::string> order;
  for (int i = 0; i < 22; ++i) {
    const std::string name = (i < 10 ? "c0" : "c") + std::to_string(i);
    const std::string run = "Script.print('run " + name + "');"
                            "Network._onReceiveJSON = function () { record('" + name + "'); };";
    if (name == "c05") {
      WriteFile("cards/c05/main.js", run);
      order.push_back("Cannot read script metadata : cards/c05/main.js\n");
    } else if (name == "c09") {
      WriteSimpleCard(name, run + "throw new Error('c09 broke');");
      order.push_back("run c09\n");
      order.push_back("Error: Error: c09 broke\n");
      expected.push_back(name);
    } else if (name == "c13") {
      WriteSimpleCard(name, run + "//");
      std::filesystem::resize_file("cards/c13/main.js", kMaxScriptFileBytes + 1);
      order.push_back("ERROR: The card in cards/c13 is not loaded: cards/c13/main.js is larger");
    } else if (name == "c17") {
      WriteCard(name, "{name: 17}", run);
      order.push_back("ERROR: cards/c17/main.js(");
    } else {
      WriteSimpleCard(name, run);
      order.push_back("run " + name + "\n");
      expected.push_back(name);
    }
  }
  testing::internal::CaptureStdout();
  manager_->LoadCards();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CardNames(), expected);
  size_t at = 0;
  for (const std::string& line : order) {
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "\"" << line << "\" not after the lines before it in:\n" << out;
    at = found + line.size();
  }
  // The event reaches every card that loaded, once.
  InstallRecorders();
  manager_->OnReceiveJSON("{}", "{}");
  Settle();
  std::vector<std::string> records = Records();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, expected);
  // Each card is whole: its own engine with the libraries, the bootstrap and its board.
  std::vector<v8::Isolate*> isolates;
  for (const auto& card : manager_->cards()) {
    isolates.push_back(card->environment().isolate());
    EXPECT_EQ(Eval(*card, "[Card.board instanceof UI.Board, typeof CoffeeScript, [1, 2, 3].sum()]"),
              "true,undefined,6")
        << card->GetName();
  }
  std::sort(isolates.begin(), isolates.end());
  EXPECT_EQ(std::unique(isolates.begin(), isolates.end()), isolates.end());
}

TEST_F(CardLoadingTest, BootstrapMakesTheScriptClasses) {
  WriteSimpleCard("ui", "");
  manager_->LoadCards();
  auto card = Find("ui");
  ASSERT_TRUE(card);
  EXPECT_EQ(Eval(*card,
                 "var b = new UI.Board({width: 300, min_width: 50});"
                 "var l = new UI.Label({text: 'hi', color: '#102030'});"
                 "var list = new UI.List({items: [new UI.Label, new UI.Label]});"
                 "var g = new UI.Group({children: [new UI.Button]});"
                 "b.add(l, list, g);"
                 "[b.width, b.min_width, l.text, l.color, l.parent() === b,"
                 " list.scrollToEnd() === list, g instanceof UI.Group].join(',')"),
            "300,50,hi,#102030ff,true,true,true");
  // The native constructors stay read-only; UI itself may be replaced.
  EXPECT_EQ(Eval(*card, "UI._Board = 5; typeof UI._Board"), "function");
}

TEST_F(CardLoadingTest, StorageIsReadAtLoadAndWrittenBackAtTheEnd) {
  const std::string file = "storage/" + CardStorage::FileName("keeper", CardStorage::Origin::kCardFolder);
  WriteFile(file, "{\"a\": 1.5, \"b\": \"x\", \"c\": true, \"nested\": {\"d\": 1}}");
  WriteSimpleCard("keeper", "");
  manager_->LoadCards();
  ASSERT_TRUE(Find("keeper"));
  DestroyManager();
  EXPECT_EQ(ReadFile(file), "{\"a\": 1.5,\"b\": \"x\",\"c\": true}");

  // The next run reads what the last one wrote, and writes it again unchanged.
  manager_ = std::make_shared<CardManager>(accessor_);
  accessor_->SetCardManager(manager_);
  manager_->LoadCards();
  DestroyManager();
  EXPECT_EQ(ReadFile(file), "{\"a\": 1.5,\"b\": \"x\",\"c\": true}");
}

TEST_F(CardLoadingTest, OnCloseRunsWhenTheManagerGoes) {
  WriteSimpleCard("closer", "Card.onClose = function () { Script.print('closing ' + Card.board.width); };");
  manager_->LoadCards();
  testing::internal::CaptureStdout();
  DestroyManager();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("closing 100\n"), std::string::npos) << out;
}

}  // namespace
