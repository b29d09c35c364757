// The info.json maker on real folders: each test runs in a temporary working folder with
// ./resources/models, filled with the generated characters or with small PMD files whose
// header bytes the test chooses.
#include "client/world/info_json_maker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/world/no_follow_files.h"
#include "common/unicode.h"
#include "platform/model/model_data.h"
#include "platform/model/model_kit.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/files.h"
#include "tests/support/logs.h"
#include "tests/support/temp_dir.h"
#include "tools/modelgen/file_writers.h"
#include "tests/support/tied_child.h"

namespace {

namespace fs = std::filesystem;

const fs::path kResources = QQO_TEST_RESOURCES;

// Every entry below a folder, links not followed: "D" a folder, "F:" + the bytes of a file,
// "L:" + the target of a link, "P" a pipe.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const fs::path& root) {
  Tree tree;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const std::string key = it->path().lexically_relative(root).string();
    switch (it->symlink_status().type()) {
      case fs::file_type::directory:
        tree[key] = "D";
        break;
      case fs::file_type::regular:
        tree[key] = "F:" + ReadWholeFile(it->path());
        break;
      case fs::file_type::symlink:
        tree[key] = "L:" + fs::read_symlink(it->path()).string();
        break;
      case fs::file_type::fifo:
        tree[key] = "P";
        break;
      default:
        tree[key] = "?";
    }
  }
  return tree;
}

std::set<std::string> Children(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

std::string Cp932(std::string_view utf8) { return modelgen::Utf8ToCp932(utf8); }

// The header of a PMD file: signature, version 1.0, then the raw name and comment fields.
void PutHeader(std::string& file, std::string_view name, std::string_view comment) {
  if (file.size() < 283) file.resize(283, '\0');
  const std::string head = std::string("Pmd") + std::string("\x00\x00\x80\x3f", 4);
  std::copy(head.begin(), head.end(), file.begin());
  std::fill(file.begin() + 7, file.begin() + 283, '\0');
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 20), file.begin() + 7);
  std::copy_n(comment.begin(), std::min<size_t>(comment.size(), 256), file.begin() + 27);
}

std::string HeaderOnlyPmd(std::string_view name, std::string_view comment) {
  std::string file;
  PutHeader(file, name, comment);
  return file;
}

struct Bone {
  glm::vec3 position;
  int parent = -1;
};

// A whole PMD model (one triangle, one material, the given bones) with the given header.
std::string FullPmd(std::string_view name, std::string_view comment,
                    const std::vector<Bone>& bones) {
  platform::ModelData model;
  model.format = platform::ModelFormat::kPmd;
  for (size_t i = 0; i < bones.size(); ++i) {
    model.frames.push_back(
        {"bone" + std::to_string(i), bones[i].parent, bones[i].position, glm::mat4(1.0f)});
  }
  for (int i = 0; i < 3; ++i) {
    platform::ModelVertex v;
    v.position = {static_cast<float>(i % 2), static_cast<float>(i / 2), 0.0f};
    model.vertices.push_back(v);
  }
  model.indices = {0, 2, 1};
  platform::ModelMaterial material;
  material.name = "m";
  material.index_count = 3;
  model.materials = {material};
  const modelgen::Bytes bytes = modelgen::WritePmd(model);
  std::string file(bytes.begin(), bytes.end());
  PutHeader(file, name, comment);
  return file;
}

std::string SimplePmd(std::string_view name, std::string_view comment) {
  return FullPmd(name, comment, {{{0.0f, 8.07f, 0.0f}}});
}

boost::property_tree::ptree ParseJson(const std::string& text) {
  boost::property_tree::ptree tree;
  std::istringstream in(text);
  boost::property_tree::read_json(in, tree);
  return tree;
}

// The line of a text that starts with the given text, empty when none does.
std::string LineStartingWith(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(start)) return line;
  }
  return {};
}

const std::string kSoraInfoJson =
    "{\r\n"
    "\t\"name\": \"char:ソラノア:ほしかげ式\",\r\n"
    "\t\"character\":\r\n"
    "\t\t{\r\n"
    "\t\t\t\"height\":1.60,\r\n"
    "\t\t\t\"motions\":\r\n"
    "\t\t\t\t{\r\n"
    "\t\t\t\t\t\"stand\":\"basic_stand.vmd\",\r\n"
    "\t\t\t\t\t\"walk\": \t\"basic_walk.vmd\",\r\n"
    "\t\t\t\t\t\"run\":\t\"basic_run.vmd\"\r\n"
    "\t\t\t\t}\r\n"
    "\t\t}\r\n"
    "}";

class InfoJsonMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogText();  // places this process's log before the working folder changes
    old_cwd_ = fs::current_path();
    root_ = temp_.emplace("info_json_maker_test").path();
    fs::create_directories(root_ / "resources/models");
    fs::create_directories(root_ / "outside");
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::permissions(models(), fs::perms::owner_all, fs::perm_options::add, ec);
    temp_.reset();
  }

  fs::path models() const { return root_ / "resources/models"; }
  fs::path outside() const { return root_ / "outside"; }
  std::string InfoOf(const std::string& folder) const {
    return ReadWholeFile(models() / folder / "info.json");
  }

  std::optional<TempDir> temp_;
  fs::path root_;
  fs::path old_cwd_;
};

TEST_F(InfoJsonMakerTest, GeneratedCharactersGetTheExactInfoJsonAndMoveToTheirFolder) {
  struct Character {
    std::string folder;  // as the resources generator names it
    std::string pmd;
  };
  const std::vector<Character> characters = {{"ほしかげ式ソラノア", "ソラノア.pmd"},
                                             {"ささめ(ほしかげ)式アンノウン", "アンノウン.pmd"}};
  for (size_t i = 0; i < characters.size(); ++i) {
    const fs::path from = kResources / "models" / characters[i].folder;
    const fs::path dropped = models() / ("dropped" + std::to_string(i));
    fs::create_directories(dropped);
    fs::copy_file(from / characters[i].pmd, dropped / characters[i].pmd);
    fs::copy_file(from / "eye.tga", dropped / "eye.tga");
  }

  MakeInfoJsonFiles();

  EXPECT_EQ(Children(models()),
            (std::set<std::string>{"ほしかげ式ソラノア", "ささめ(ほしかげ)式アンノウン"}));
  EXPECT_EQ(InfoOf("ほしかげ式ソラノア"), kSoraInfoJson);
  for (const Character& c : characters) {
    const fs::path from = kResources / "models" / c.folder;
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(InfoOf(c.folder), ReadWholeFile(from / "info.json"));
    EXPECT_EQ(ReadWholeFile(models() / c.folder / c.pmd), ReadWholeFile(from / c.pmd));
    EXPECT_EQ(ReadWholeFile(models() / c.folder / "eye.tga"), ReadWholeFile(from / "eye.tga"));
    EXPECT_EQ(Children(models() / c.folder),
              (std::set<std::string>{c.pmd, "eye.tga", "info.json"}));
  }

  // A folder that has its info.json is no candidate any more.
  const Tree after = Snapshot(models());
  MakeInfoJsonFiles();
  EXPECT_EQ(Snapshot(models()), after);
}

TEST_F(InfoJsonMakerTest, FoldersThatAreNoCandidatesStayUntouched) {
  const std::string pmd = SimplePmd("X", Cp932("モデリング：A"));
  WriteFile(models() / "described/x.pmd", pmd);
  WriteFile(models() / "described/info.json", "{\"name\": \"char:other\"}");
  WriteFile(models() / "upper/MODEL.PMD", pmd);
  WriteFile(models() / "upper/readme.txt", "hello");
  WriteFile(models() / ".svn/x.pmd", pmd);
  WriteFile(models() / "loose.pmd", pmd);
  fs::create_directories(models() / "empty");
  fs::create_directories(models() / "pmd_is_a_folder/x.pmd");
  const Tree before = Snapshot(models());

  MakeInfoJsonFiles();

  EXPECT_EQ(Snapshot(models()), before);
}

TEST_F(InfoJsonMakerTest, NamesAndAuthorsComeFromTheHeaderAsSafeFolderNames) {
  struct Case {
    std::string name;     // raw header bytes (CP932)
    std::string comment;  // likewise
    std::string folder;   // the new folder
    std::string model;    // the model name that info.json holds (UTF-8)
  };
  std::string many_a;
  for (int i = 0; i < 121; ++i) many_a += "あ";
  std::string folder_80;
  for (int i = 0; i < 80; ++i) folder_80 += "あ";
  const std::vector<Case> cases = {
      {"X1", Cp932("モデリング：ABC\nxyz"), "ABC式X1", "char:X1:ABC式"},
      {"X2", Cp932("foo\r\nモデリング：ABC\r\nmore"), "ABC式X2", "char:X2:ABC式"},
      {"X3", Cp932("モデリング：A.B"), "A式X3", "char:X3:A式"},
      {"X4", Cp932("作者不明"), "Unknown式X4", "char:X4:Unknown式"},
      {"X5", Cp932("モデリング ABC"), "式X5", "char:X5:式"},
      {Cp932("ソ"), Cp932("モデリング：ほしかげ"), "ほしかげ式ソ", "char:ソ:ほしかげ式"},
      {"a/b", Cp932("モデリング：x/y"), "x_y式a_b", "char:a/b:x/y式"},
      {"..", "", "Unknown式..", "char:..:Unknown式"},
      {"../../evil", Cp932("モデリング：/etc"), "_etc式.._.._evil", "char:../../evil:/etc式"},
      {"", "", "Unknown式", "char::Unknown式"},
      {"\x01\tq", Cp932("モデリング：\"\\z"), "\"_z式__q", "char:\x01\tq:\"\\z式"},
      {"C", Cp932("モデリング：a\rb\n"), "a_b式C", "char:C:a\rb式"},
      {"%s%d", Cp932("モデリング：%n"), "%n式%s%d", "char:%s%d:%n式"},
      {"L", Cp932("モデリング：" + many_a), folder_80, "char:L:" + many_a + "式"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    WriteFile(models() / ("case" + std::to_string(i)) / "m.pmd",
              HeaderOnlyPmd(cases[i].name, cases[i].comment));
  }

  MakeInfoJsonFiles();

  std::set<std::string> expected_folders;
  for (const Case& c : cases) expected_folders.insert(c.folder);
  EXPECT_EQ(Children(models()), expected_folders);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string info = InfoOf(c.folder);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(ParseJson(info).get<std::string>("name"), c.model);
    // The kit cannot load a header alone: height 0.00.
    EXPECT_EQ(LineStartingWith(info, "\t\t\t\"height\""), "\t\t\t\"height\":0.00,\r");
    EXPECT_EQ(Children(models() / c.folder), (std::set<std::string>{"m.pmd", "info.json"}));
  }
  EXPECT_EQ(LineStartingWith(InfoOf("\"_z式__q"), "\t\"name\""),
            "\t\"name\": \"char:\\u0001\\tq:\\\"\\\\z式\",\r");
  EXPECT_EQ(LineStartingWith(InfoOf("a_b式C"), "\t\"name\""), "\t\"name\": \"char:C:a\\rb式\",\r");
}

TEST_F(InfoJsonMakerTest, EveryFileMovesWithItsModels) {
  // One PMD file moves its whole folder; two PMD files give two complete folders.
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two models" : "one model");
    fs::remove_all(models());
    fs::create_directories(models());
    const fs::path old_folder = models() / "dropped";
    WriteFile(old_folder / "first.pmd", SimplePmd("One", Cp932("モデリング：Me")));
    if (two) WriteFile(old_folder / "second.pmd", SimplePmd("Two", Cp932("モデリング：Me")));
    WriteFile(old_folder / "eye.tga", "eye bytes");
    WriteFile(old_folder / "toon01.bmp", "own toon texture");
    WriteFile(old_folder / "readme.txt", "read me");
    WriteFile(old_folder / "notes.doc", "other file");
    WriteFile(old_folder / "tex/face.bmp", "face");
    WriteFile(old_folder / "tex/deeper/cloth.png", "cloth");
    fs::create_directories(old_folder / "empty");
    WriteFile(outside() / "shared.bmp", "outside file");
    fs::create_symlink("../../../outside/shared.bmp", old_folder / "shared.bmp");
    const Tree before = Snapshot(old_folder);
    const Tree outside_before = Snapshot(outside());

    MakeInfoJsonFiles();

    EXPECT_EQ(Snapshot(outside()), outside_before);
    if (!two) {
      EXPECT_EQ(Children(models()), (std::set<std::string>{"Me式One"}));
      Tree expected = before;
      expected["info.json"] = "F:" + InfoOf("Me式One");
      EXPECT_EQ(Snapshot(models() / "Me式One"), expected);
      continue;
    }
    EXPECT_EQ(Children(models()), (std::set<std::string>{"Me式One", "Me式Two"}));
    for (const auto& [folder, other] :
         {std::pair{"Me式One", "second.pmd"}, {"Me式Two", "first.pmd"}}) {
      SCOPED_TRACE(folder);
      Tree expected = before;
      expected.erase(other);
      const std::string info = InfoOf(folder);
      EXPECT_EQ(
          ParseJson(info).get<std::string>("name"),
          std::string("char:") + (other == std::string("first.pmd") ? "Two" : "One") + ":Me式");
      expected["info.json"] = "F:" + info;
      EXPECT_EQ(Snapshot(models() / folder), expected);
    }
  }
}

TEST_F(InfoJsonMakerTest, AFolderNamedAfterItsModelIsDescribedInPlace) {
  WriteFile(models() / "Me式One/one.pmd", SimplePmd("One", Cp932("モデリング：Me")));
  WriteFile(models() / "Me式One/eye.tga", "eye");
  Tree expected = Snapshot(models());

  MakeInfoJsonFiles();

  const std::string info = InfoOf("Me式One");
  EXPECT_EQ(ParseJson(info).get<std::string>("name"), "char:One:Me式");
  expected["Me式One/info.json"] = "F:" + info;
  EXPECT_EQ(Snapshot(models()), expected);
}

TEST_F(InfoJsonMakerTest, ModelsOfOneNameAndAuthorGetFoldersOfTheirOwn) {
  const fs::path sora = kResources / "models/ほしかげ式ソラノア";
  fs::create_directories(models() / "ほしかげ式ソラノア");
  fs::copy_file(sora / "info.json", models() / "ほしかげ式ソラノア/info.json");
  fs::copy_file(sora / "ソラノア.pmd", models() / "ほしかげ式ソラノア/ソラノア.pmd");
  const Tree existing = Snapshot(models() / "ほしかげ式ソラノア");
  WriteFile(models() / "again/ソラノア.pmd", ReadWholeFile(sora / "ソラノア.pmd"));
  WriteFile(models() / "twice/a.pmd", ReadWholeFile(sora / "ソラノア.pmd"));
  WriteFile(models() / "twice/b.pmd", ReadWholeFile(sora / "ソラノア.pmd"));

  MakeInfoJsonFiles();

  EXPECT_EQ(Children(models()),
            (std::set<std::string>{"ほしかげ式ソラノア", "ほしかげ式ソラノア (2)",
                                   "ほしかげ式ソラノア (3)", "ほしかげ式ソラノア (4)"}));
  EXPECT_EQ(Snapshot(models() / "ほしかげ式ソラノア"), existing);
  std::multiset<std::string> pmds;
  for (const char* folder :
       {"ほしかげ式ソラノア (2)", "ほしかげ式ソラノア (3)", "ほしかげ式ソラノア (4)"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(InfoOf(folder), kSoraInfoJson);
    const std::set<std::string> files = Children(models() / folder);
    ASSERT_EQ(files.size(), 2u);
    pmds.insert(*files.begin() == "info.json" ? *files.rbegin() : *files.begin());
  }
  EXPECT_EQ(pmds, (std::multiset<std::string>{"a.pmd", "b.pmd", "ソラノア.pmd"}));
}

TEST_F(InfoJsonMakerTest, AFolderWithAFileThatCannotBeCopiedStaysIntact) {
  const fs::path old_folder = models() / "dropped";
  WriteFile(old_folder / "first.pmd", SimplePmd("One", Cp932("モデリング：Me")));
  WriteFile(old_folder / "second.pmd", SimplePmd("Two", Cp932("モデリング：Me")));
  WriteFile(old_folder / "a.txt", "text");
  WriteFile(old_folder / "tex/face.bmp", "face");
  ASSERT_EQ(::mkfifo((old_folder / "tex/pipe").c_str(), 0600), 0);
  const Tree before = Snapshot(models());

  MakeInfoJsonFiles();

  // No half-made folder of the first model stays either.
  EXPECT_EQ(Snapshot(models()), before);
}

TEST_F(InfoJsonMakerTest, AFolderThatCannotBeMovedStaysIntact) {
  // Run as a user who owns the tree but meets a folder it may not write or a file it may not
  // read (root reads and writes anywhere, so a root test hands the tree to "nobody").
  const uid_t nobody = 65534;
  const bool root = ::geteuid() == 0;
  auto run_as_user = [&] {
    if (root) {
      ASSERT_EQ(::lchown(root_.c_str(), nobody, nobody), 0);
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(root_)) {
        ASSERT_EQ(::lchown(e.path().c_str(), nobody, nobody), 0) << e.path();
      }
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      TieForkedChild(parent);
      if (root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(2);
      // The change of user cleared the death signal.
      if (root) TieForkedChild(parent);
      MakeInfoJsonFiles();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  };

  {
    SCOPED_TRACE("a models folder that cannot be written");
    WriteFile(models() / "dropped/one.pmd", SimplePmd("One", Cp932("モデリング：Me")));
    WriteFile(models() / "dropped/eye.tga", "eye");
    WriteFile(models() / "dropped/tex/face.bmp", "face");
    const Tree before = Snapshot(models());
    fs::permissions(models(), fs::perms::owner_read | fs::perms::owner_exec);
    run_as_user();
    fs::permissions(models(), fs::perms::owner_all);
    EXPECT_EQ(Snapshot(models()), before);
  }
  {
    SCOPED_TRACE("a file that cannot be read, met after the first new folder was made");
    fs::remove_all(models() / "dropped");
    WriteFile(models() / "dropped/one.pmd", SimplePmd("One", Cp932("モデリング：Me")));
    WriteFile(models() / "dropped/two.pmd", SimplePmd("Two", Cp932("モデリング：Me")));
    WriteFile(models() / "dropped/a.txt", "text");
    WriteFile(models() / "dropped/tex/secret.bmp", "secret");
    fs::permissions(models() / "dropped/tex/secret.bmp", fs::perms::none);
    const Tree before = Snapshot(models());
    run_as_user();
    EXPECT_EQ(Snapshot(models()), before);
  }
}

TEST_F(InfoJsonMakerTest, SymbolicLinksAreNeverFollowed) {
  const std::string pmd = SimplePmd("X", Cp932("モデリング：A"));
  WriteFile(outside() / "folder/x.pmd", pmd);
  WriteFile(outside() / "folder/eye.tga", "eye");
  WriteFile(outside() / "lone.pmd", pmd);
  WriteFile(outside() / "textures/t.bmp", "texture");
  fs::create_directory_symlink(outside() / "folder", models() / "linked_folder");
  fs::create_directories(models() / "linked_pmd");
  fs::create_symlink(outside() / "lone.pmd", models() / "linked_pmd/x.pmd");
  // Copied apart (two models): the folder link is copied as a link and removed as a link.
  WriteFile(models() / "with_links/one.pmd", SimplePmd("One", Cp932("モデリング：B")));
  WriteFile(models() / "with_links/two.pmd", SimplePmd("Two", Cp932("モデリング：B")));
  fs::create_directory_symlink(outside() / "textures", models() / "with_links/tex");
  const Tree outside_before = Snapshot(outside());

  MakeInfoJsonFiles();

  EXPECT_EQ(Snapshot(outside()), outside_before);
  EXPECT_EQ(Children(models()),
            (std::set<std::string>{"linked_folder", "linked_pmd", "B式One", "B式Two"}));
  EXPECT_EQ(fs::read_symlink(models() / "linked_folder"), outside() / "folder");
  EXPECT_EQ(fs::read_symlink(models() / "linked_pmd/x.pmd"), outside() / "lone.pmd");
  for (const char* folder : {"B式One", "B式Two"}) {
    EXPECT_TRUE(fs::is_symlink(models() / folder / "tex")) << folder;
    EXPECT_EQ(fs::read_symlink(models() / folder / "tex"), outside() / "textures") << folder;
  }

  // Removing a tree removes links as links.
  EXPECT_TRUE(no_follow::RemoveDirectoryTree(models() / "B式One"));
  EXPECT_FALSE(no_follow::RemoveDirectoryTree(models() / "linked_folder"));
  EXPECT_FALSE(fs::exists(models() / "B式One"));
  EXPECT_EQ(Snapshot(outside()), outside_before);
}

TEST_F(InfoJsonMakerTest, HeightComesFromTheHighestFrameThatIsItsOwnTranslation) {
  struct Case {
    std::string name;
    std::vector<Bone> bones;
    std::string height;
  };
  const std::vector<Case> cases = {
      {"H1", {{{0, 8.07f, 0}}}, "1.60"},
      {"H2", {{{2, 5.55f, -1}}, {{0, 3, 0}}}, "1.10"},
      // The child's world position (0, 20, 0) is no translation of its own (0, 19, 0).
      {"H3", {{{0, 1, 0}}, {{0, 20, 0}, 0}}, "0.20"},
      {"H4", {{{0, -4, 0}}}, "0.00"},
      {"H5", {}, "0.00"},
      // Twice the highest is no finite number: 0.00, not the 1.60 of the lower frame.
      {"H6", {{{0, 8.07f, 0}}, {{0, 3.0e38f, 0}}}, "0.00"},
      {"H7", {{{0, 1.0e30f, 0}}}, "1000000.00"},  // clamped
  };
  for (const Case& c : cases) {
    WriteFile(models() / ("in_" + c.name) / "m.pmd",
              FullPmd(c.name, Cp932("モデリング：H"), c.bones));
  }

  MakeInfoJsonFiles();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string info = InfoOf("H式" + c.name);
    EXPECT_EQ(LineStartingWith(info, "\t\t\t\"height\""), "\t\t\t\"height\":" + c.height + ",\r");
    EXPECT_EQ(ParseJson(info).get<std::string>("character.height"), c.height);
  }
}

TEST_F(InfoJsonMakerTest, ModelsLoadedForTheHeightAreReleased) {
  const fs::path sora = kResources / "models/ほしかげ式ソラノア/ソラノア.pmd";
  const int before = platform::LoadModelFromFile(unicode::Utf8ToUtf16(sora.string()));
  ASSERT_NE(before, -1);
  WriteFile(models() / "a/x.pmd", ReadWholeFile(sora));
  WriteFile(models() / "a/y.pmd", ReadWholeFile(sora));
  WriteFile(models() / "b/z.pmd", SimplePmd("Z", ""));

  MakeInfoJsonFiles();

  const int after = platform::LoadModelFromFile(unicode::Utf8ToUtf16(sora.string()));
  ASSERT_NE(after, -1);
  EXPECT_EQ(after - before, 4) << "three loads in between";
  for (int handle = before + 1; handle < after; ++handle) {
    EXPECT_EQ(platform::GetModelData(handle), nullptr) << handle;
  }
  platform::DeleteModel(before);
  platform::DeleteModel(after);
}

// Twenty PMD files beside a file of 8 MiB: every new folder holds the file, and the disk holds
// it once (one inode, linked from all twenty); the candidate is gone.
TEST_F(InfoJsonMakerTest, AFileBesideManyModelsIsCopiedOnce) {
  const fs::path old_folder = models() / "crowd";
  constexpr int kModels = 20;
  for (int i = 0; i < kModels; ++i) {
    WriteFile(old_folder / ("m" + std::to_string(i) + ".pmd"),
              SimplePmd("M" + std::to_string(i), Cp932("モデリング：Me")));
  }
  const std::string big(8u << 20, 'b');
  WriteFile(old_folder / "big.bin", big);
  WriteFile(old_folder / "tex/face.bmp", "face");

  MakeInfoJsonFiles();

  EXPECT_FALSE(fs::exists(old_folder));
  std::set<std::pair<dev_t, ino_t>> inodes;
  for (int i = 0; i < kModels; ++i) {
    const fs::path folder = models() / ("Me式M" + std::to_string(i));
    SCOPED_TRACE(folder.string());
    ASSERT_TRUE(fs::exists(folder / "info.json"));
    EXPECT_EQ(fs::file_size(folder / "big.bin"), big.size());
    EXPECT_EQ(ReadWholeFile(folder / "tex/face.bmp"), "face");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "big.bin").c_str(), &st), 0);
    inodes.emplace(st.st_dev, st.st_ino);
  }
  EXPECT_EQ(inodes.size(), 1u);
  EXPECT_EQ(ReadWholeFile(models() / "Me式M7" / "big.bin"), big);
  EXPECT_EQ(fs::hard_link_count(models() / "Me式M0" / "big.bin"), static_cast<uintmax_t>(kModels));
}

// A candidate whose files are past the copy bound (a sparse file one byte past it) stays as it
// is, nothing of it copied, with one error line naming it; a folder beside it is described.
TEST_F(InfoJsonMakerTest, ACandidatePastTheCopyBoundStaysWithAnErrorLine) {
  const fs::path old_folder = models() / "heavy";
  WriteFile(old_folder / "a.pmd", SimplePmd("A", Cp932("モデリング：Me")));
  WriteFile(old_folder / "b.pmd", SimplePmd("B", Cp932("モデリング：Me")));
  WriteFile(old_folder / "huge.bin", "x");
  fs::resize_file(old_folder / "huge.bin", kMaxInfoJsonCopyBytes + 1);
  WriteFile(models() / "light" / "c.pmd", SimplePmd("C", Cp932("モデリング：Me")));
  const std::string line = "the folder heavy stays as it was: its files would take more than";
  const size_t before = CountOccurrences(LogText(), line);

  MakeInfoJsonFiles();

  EXPECT_EQ(Children(models()), (std::set<std::string>{"heavy", "Me式C"}));
  EXPECT_EQ(Children(old_folder), (std::set<std::string>{"a.pmd", "b.pmd", "huge.bin"}));
  EXPECT_EQ(fs::file_size(old_folder / "huge.bin"), kMaxInfoJsonCopyBytes + 1);
  EXPECT_EQ(CountOccurrences(LogText(), line), before + 1);
}

}  // namespace
