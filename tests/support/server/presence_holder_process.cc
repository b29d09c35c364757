/*
 * Starts the presence_holder program as a tied child and waits for its ready line; Kill ends it
 * and reaps it.
 */
#include "tests/support/server/presence_holder_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/read_line.h"
#include "tests/support/wait_until.h"
#include "tests/support/tied_child.h"

PresenceHolder::PresenceHolder(const std::string& runtime_dir) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // Tied to this process: it ends with it however this process ends.
  const TiedChildSpec spec{.argv = {QQO_PRESENCE_HOLDER},
                           .env = std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_dir},
                           .fds = {TiedChildSpec::Dup{out[1], 1}}};
  EXPECT_EQ(SpawnTied(spec, &pid_), 0);
  ::close(out[1]);
  EXPECT_EQ(ReadLineWithin(out[0], kGenerousWait), "ready");
  ::close(out[0]);
}

void PresenceHolder::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Marks it gone, so the destructor's Kill does nothing after an explicit one.
  pid_ = -1;
}
