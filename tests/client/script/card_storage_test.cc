// Card storage on disk: the file name each card name gets, what a file reads back as after a
// card wrote it, the files that are refused (links, not JSON), the size limit and the write
// that replaces a file as a whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "client/script/card_storage.h"
#include "tests/support/script/script_test_support.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using script_test::LogText;
using script_test::ScriptTest;

class CardStorageTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    folder_ = fs::path("storage_tests") /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    CardStorage::SetSizeLimit(CardStorage::kDefaultSizeLimit);
  }
  void TearDown() override {
    CardStorage::SetSizeLimit(CardStorage::kDefaultSizeLimit);
    ScriptTest::TearDown();
  }

  std::unique_ptr<CardStorage> Storage(const std::string& name,
                                       CardStorage::Origin origin = CardStorage::Origin::kCardFolder) {
    return std::make_unique<CardStorage>(*env_, name, origin, folder_);
  }
  fs::path FileOf(const CardStorage& storage) { return folder_ / storage.file_name(); }

  // Runs a script with the storage object as `s`.
  std::string WithObject(CardStorage& storage, const std::string& source) {
    std::string out;
    InContext([&] {
      v8::Isolate* isolate = env_->isolate();
      auto context = isolate->GetCurrentContext();
      v8::Local<v8::Object> object = storage.Object(isolate);
      context->Global()
          ->Set(context, v8::String::NewFromUtf8Literal(isolate, "s"),
                object.IsEmpty() ? v8::Undefined(isolate).As<v8::Value>() : object.As<v8::Value>())
          .Check();
      out = Run(source);
    });
    return out;
  }

  fs::path folder_;
};

TEST_F(CardStorageTest, EveryNameGetsOneSafeFileOfItsOwn) {
  using Origin = CardStorage::Origin;
  const std::string long_name(300, 'x');
  const std::string long_other = std::string(299, 'x') + "y";
  const std::string japanese = "\xE6\x97\xA5\xE8\xA8\x98";
  struct Case {
    std::string name;
    Origin origin;
  } cases[] = {
      {"a/b", Origin::kCardFolder},   {"a_b", Origin::kCardFolder},   {"a%2Fb", Origin::kCardFolder},
      {"iqqo", Origin::kCardFolder},  {"iqqo", Origin::kBuiltIn},     {"..", Origin::kCardFolder},
      {".", Origin::kCardFolder},     {"", Origin::kCardFolder},      {"a\\b", Origin::kCardFolder},
      {"c:d", Origin::kCardFolder},   {"A_b", Origin::kCardFolder},   {long_name, Origin::kCardFolder},
      {long_other, Origin::kCardFolder}, {japanese, Origin::kCardFolder},
      {"a b", Origin::kCardFolder},   {"a~b", Origin::kCardFolder},   {"x.json", Origin::kCardFolder},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = CardStorage::FileName(c.name, c.origin);
    EXPECT_TRUE(names.insert(file).second) << "shared: " << file;
    EXPECT_EQ(fs::path(file).filename().string(), file);  // one component
    EXPECT_NE(file, ".json.");
    EXPECT_NE(file.rfind(".json"), std::string::npos);
    EXPECT_LT(file.size(), 200u);
    EXPECT_EQ(file.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789_-%~."),
              std::string::npos);
  }
  // Plain names stay readable; the same name always gives the same file.
  EXPECT_EQ(CardStorage::FileName("a_b", Origin::kCardFolder), "a_b.json");
  EXPECT_EQ(CardStorage::FileName("iqqo", Origin::kBuiltIn), "iqqo.json");
  EXPECT_EQ(CardStorage::FileName("a/b", Origin::kCardFolder),
            CardStorage::FileName("a/b", Origin::kCardFolder));
  EXPECT_EQ(CardStorage::FileName("a/b", Origin::kCardFolder).rfind("a%2Fb~", 0), 0u);
}

TEST_F(CardStorageTest, ValuesReadBackAsTheyWere) {
  auto storage = Storage("tricky");
  WriteFile(FileOf(*storage),
            "{\"big\": 1e300, \"tenth\": 0.1, \"minus_zero\": -0.0, \"seven\": 1234567,"
            " \"tiny\": 5e-324, \"third\": 0.3333333333333333, \"text\": \"q\\\"b\\\\n\\nr\\r\\u0001\\u00e9\","
            " \"yes\": true, \"nested\": {\"x\": 1}, \"list\": [1], \"nothing\": null,"
            " \"2\": \"index\"}");
  storage->Load();
  ASSERT_TRUE(storage->HasObject());
  WithObject(*storage, "s.nan = NaN; s.inf = -Infinity; s.added = 'ok'");
  storage->Save();
  const std::string written = ReadWholeFile(FileOf(*storage));
  EXPECT_EQ(written,
            "{\"2\": \"index\",\"big\": 1e+300,\"tenth\": 0.1,\"minus_zero\": -0,\"seven\": 1234567,"
            "\"tiny\": 5e-324,\"third\": 0.3333333333333333,"
            "\"text\": \"q\\\"b\\\\n\\nr\\r\\u0001\xC3\xA9\",\"yes\": true,"
            "\"nan\": null,\"inf\": null,\"added\": \"ok\"}");
  EXPECT_NE(LogText().find("Storage of card tricky: nan is NaN, written as null"),
            std::string::npos);
  EXPECT_NE(LogText().find("Storage of card tricky: inf is infinite, written as null"),
            std::string::npos);

  // A second card of the same name reads exactly the values written.
  auto again = Storage("tricky");
  again->Load();
  EXPECT_EQ(WithObject(*again,
                       "[s.big === 1e300, s.tenth === 0.1, Object.is(s.minus_zero, -0),"
                       " s.seven === 1234567, s.tiny === 5e-324, s.third === 1 / 3,"
                       " s.text === 'q\"b\\\\n\\nr\\r\\u0001\\u00e9', s.yes === true, s.nan === null,"
                       " 'nested' in s, 'list' in s, 'nothing' in s].join()"),
            "true,true,true,true,true,true,true,true,true,false,false,false");
}

TEST_F(CardStorageTest, ArraysAndEmptyObjects) {
  auto list = Storage("list");
  WriteFile(FileOf(*list), "[5, \"x\", {}]");
  list->Load();
  list->Save();
  EXPECT_EQ(ReadWholeFile(FileOf(*list)), "{\"0\": 5,\"1\": \"x\"}");
  // An object without entries leaves the file as it was.
  auto empty = Storage("empty");
  WriteFile(FileOf(*empty), "{ }");
  empty->Load();
  EXPECT_TRUE(empty->HasObject());
  empty->Save();
  EXPECT_EQ(ReadWholeFile(FileOf(*empty)), "{ }");
}

TEST_F(CardStorageTest, FilesThatAreNoJSONObjectGiveNoStorage) {
  for (const char* text : {"{not json", "42", "\"text\"", "null", ""}) {
    SCOPED_TRACE(text);
    auto storage = Storage("bad");
    WriteFile(FileOf(*storage), text);
    storage->Load();
    EXPECT_FALSE(storage->HasObject());
    storage->Save();
    EXPECT_EQ(ReadWholeFile(FileOf(*storage)), text);  // untouched
  }
  // No file, or no folder: nothing is read or written.
  auto missing = Storage("missing");
  missing->Load();
  missing->Save();
  EXPECT_FALSE(fs::exists(FileOf(*missing)));
  CardStorage outside(*env_, "x", CardStorage::Origin::kCardFolder, folder_ / "no-such-folder");
  outside.Load();
  outside.Save();
  EXPECT_FALSE(fs::exists(folder_ / "no-such-folder"));
}

TEST_F(CardStorageTest, SymbolicLinksAreNotFollowed) {
  // Another card's file, reached through a link in place of this card's file.
  auto victim = Storage("victim");
  WriteFile(FileOf(*victim), "{\"secret\": \"s3cret\"}");
  auto linked = Storage("linked");
  fs::create_symlink(victim->file_name(), FileOf(*linked));
  linked->Load();
  EXPECT_FALSE(linked->HasObject());
  linked->Save();
  EXPECT_TRUE(fs::is_symlink(FileOf(*linked)));
  EXPECT_EQ(ReadWholeFile(FileOf(*victim)), "{\"secret\": \"s3cret\"}");
  EXPECT_NE(LogText().find("linked.json is a symbolic link: not read"), std::string::npos);

  // A linked storage folder is not used either.
  fs::create_directories(folder_ / "real");
  WriteFile(folder_ / "real" / "card.json", "{\"a\": 1}");
  fs::create_directory_symlink("real", folder_ / "alias");
  CardStorage through(*env_, "card", CardStorage::Origin::kCardFolder, folder_ / "alias");
  through.Load();
  EXPECT_FALSE(through.HasObject());
}

TEST_F(CardStorageTest, ASaveDoesNotWriteThroughALinkMadeAfterTheLoad) {
  // The card read its own file; by the time it is saved, its file is a link to another card's
  // file, and its folder a link to another folder.
  auto victim = Storage("victim");
  WriteFile(FileOf(*victim), "{\"secret\": \"s3cret\"}");
  auto card = Storage("card");
  WriteFile(FileOf(*card), "{\"mine\": 1}");
  card->Load();
  ASSERT_TRUE(card->HasObject());
  fs::remove(FileOf(*card));
  fs::create_symlink(victim->file_name(), FileOf(*card));
  card->Save();
  EXPECT_EQ(ReadWholeFile(FileOf(*victim)), "{\"secret\": \"s3cret\"}");
  // The link itself was replaced: the card's data went to a file of its own in its folder.
  EXPECT_FALSE(fs::is_symlink(FileOf(*card)));
  EXPECT_EQ(ReadWholeFile(FileOf(*card)), "{\"mine\": 1}");

  const fs::path own = folder_ / "own";
  const fs::path other = folder_ / "other";
  fs::create_directories(own);
  fs::create_directories(other);
  CardStorage moved(*env_, "moved", CardStorage::Origin::kCardFolder, own);
  WriteFile(own / moved.file_name(), "{\"m\": 2}");
  moved.Load();
  ASSERT_TRUE(moved.HasObject());
  fs::rename(own, folder_ / "own.old");
  fs::create_directory_symlink("other", own);
  moved.Save();
  EXPECT_FALSE(fs::exists(other / moved.file_name()));
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_EQ(ReadWholeFile(folder_ / "own.old" / moved.file_name()), "{\"m\": 2}");
}

TEST_F(CardStorageTest, TheSizeLimitStopsBeforeTheNextEntryAndIsLogged) {
  auto storage = Storage("limited");
  WriteFile(FileOf(*storage), "{\"a\": \"1234567890\", \"b\": 2, \"c\": 3, \"d\": 4}");
  storage->Load();
  CardStorage::SetSizeLimit(10);
  storage->Save();
  // "{" and the first entry reach the limit: the rest is left out, and the log says so.
  EXPECT_EQ(ReadWholeFile(FileOf(*storage)), "{\"a\": \"1234567890\"}");
  EXPECT_NE(LogText().find("Storage of card limited: 3 entries past the size limit of 10 bytes "
                           "not written"),
            std::string::npos);
  CardStorage::SetSizeLimit(0);
  storage->Save();
  EXPECT_EQ(ReadWholeFile(FileOf(*storage)), "{}");
}

TEST_F(CardStorageTest, AWriteReplacesTheFileAsAWhole) {
  auto storage = Storage("whole");
  WriteFile(FileOf(*storage), "{\"a\": 1}");
  struct stat before {};
  ASSERT_EQ(::stat(FileOf(*storage).c_str(), &before), 0);
  // A reader that opened the old file keeps reading the old text.
  std::ifstream old_reader(FileOf(*storage), std::ios::binary);
  storage->Load();
  WithObject(*storage, "s.a = 2");
  storage->Save();
  struct stat after {};
  ASSERT_EQ(::stat(FileOf(*storage).c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_reader), {}), "{\"a\": 1}");
  EXPECT_EQ(ReadWholeFile(FileOf(*storage)), "{\"a\": 2}");
  // No temporary file stays behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "whole.json");
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
