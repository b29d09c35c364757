#include "tests/server/presence_holder_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

PresenceHolder::PresenceHolder(const std::string& runtime_dir) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string env = "XDG_RUNTIME_DIR=" + runtime_dir;
  char* envp[] = {env.data(), nullptr};
  char program[] = QQO_PRESENCE_HOLDER;
  char* argv[] = {program, nullptr};
  EXPECT_EQ(::posix_spawn(&pid_, program, &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char ready[6] = {};
  pollfd wait{out[0], POLLIN, 0};
  EXPECT_EQ(::poll(&wait, 1, 5000), 1);
  EXPECT_EQ(::read(out[0], ready, 5), 5);
  EXPECT_STREQ(ready, "ready");
  ::close(out[0]);
}

void PresenceHolder::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}
