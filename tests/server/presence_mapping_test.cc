#include "common/presence_mapping.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

extern char** environ;

namespace {

// Every case runs in a runtime folder of its own.
class PresenceMappingTest : public testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
  TempDir temp_{"presence"};
  const std::filesystem::path& dir_ = temp_.path();
  const std::string name_ = presence::kServerWithClient;
};

TEST_F(PresenceMappingTest, ExistsExactlyWhileHeldAndIsExclusive) {
  EXPECT_FALSE(presence::PresenceMappingExists(name_));
  {
    presence::PresenceMapping held(name_);
    EXPECT_TRUE(presence::PresenceMappingExists(name_));
    EXPECT_FALSE(presence::PresenceMappingExists("OTHER_NAME"));
    try {
      presence::PresenceMapping second(name_);
      ADD_FAILURE() << "a second holder was made";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_TRUE(presence::PresenceMappingExists(name_));
  }
  EXPECT_FALSE(presence::PresenceMappingExists(name_));
  presence::PresenceMapping again(name_);
  EXPECT_TRUE(presence::PresenceMappingExists(name_));
}

TEST_F(PresenceMappingTest, ChildProcessesDoNotInheritIt) {
  auto held = std::make_unique<presence::PresenceMapping>(name_);
  pid_t child = 0;
  ASSERT_EQ(SpawnTied({.argv = {"/bin/sh", "-c", "sleep 30"}}, &child), 0);
  held.reset();
  EXPECT_FALSE(presence::PresenceMappingExists(name_)) << "the child still holds the lock";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(PresenceMappingTest, RefusesFoldersAndFilesOthersCouldControl) {
  // A folder open to other users.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_THROW(presence::PresenceMapping{name_}, std::system_error);
  EXPECT_FALSE(presence::PresenceMappingExists(name_));
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);

  // A symbolic link in place of the file is never followed.
  const auto target = dir_ / "elsewhere";
  std::filesystem::create_symlink(target, dir_ / name_);
  EXPECT_THROW(presence::PresenceMapping{name_}, std::system_error);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(presence::PresenceMappingExists(name_));
  std::filesystem::remove(dir_ / name_);

  // A runtime folder that is itself a symbolic link.
  const auto link = dir_.string() + "_link";
  std::filesystem::create_directory_symlink(dir_, link);
  ::setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_THROW(presence::PresenceMapping{name_}, std::system_error);
  std::filesystem::remove(link);
}

}  // namespace
