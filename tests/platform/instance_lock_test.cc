/*
 * Checks the lock that keeps to one holder per name across processes, and its refusal of a
 * symbolic link found at the lock's path. A forked child tries to take a lock the parent holds and
 * reports the outcome through its exit code, which the parent reads with waitpid.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/tied_child.h"

namespace platform {
namespace {

// The process id makes the name unique to this run.
std::string UniqueName() { return "qqo_kit_test_" + std::to_string(getpid()); }

TEST(InstanceLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  const std::string name = UniqueName();
  InstanceLock first;
  ASSERT_TRUE(first.Acquire(name));
  // Another process cannot take it.
  const pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    TieForkedChild(parent);
    InstanceLock second;
    // The child exits with 0 when it is refused and with 1 when it gets the lock; _exit skips the
    // forked copy's gtest teardown.
    _exit(second.Acquire(name) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second process took the lock";
  // Once the lock is released, a new holder in the same process must succeed.
  first.Release();
  InstanceLock again;
  EXPECT_TRUE(again.Acquire(name));
  again.Release();
  // The lock file is left at its path, so it is removed here.
  unlink(InstanceLock::PathFor(name).c_str());
}

TEST(InstanceLockTest, ASymbolicLinkInPlaceOfTheFileIsRefused) {
  const std::string name = UniqueName() + "_link";
  const std::string path = InstanceLock::PathFor(name);
  unlink(path.c_str());
  // The link exists at the lock's path before Acquire is called, so Acquire meets a link in place
  // of a plain file.
  ASSERT_EQ(symlink("/tmp/qqo_kit_test_target", path.c_str()), 0);
  InstanceLock lock;
  EXPECT_FALSE(lock.Acquire(name));
  unlink(path.c_str());
}

}  // namespace
}  // namespace platform
