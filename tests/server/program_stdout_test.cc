// Logging never holds the server up, against the real server program: its standard output is a
// pipe that nobody reads, and two users chat through it as ever; the log file gets every line,
// and once standard output takes lines again one line says how many it missed.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "network/command_header.h"
#include "tests/support/wait_until.h"
#include "tests/support/server/relay_latency.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using network::CommandHeader;

// Each text makes a log line of about 600 bytes (the text is shown up to 512): the two users'
// texts are more than the pipe and what the server keeps for standard output hold.
constexpr int kTextsEach = 100;

std::string ChatText(const char* who, int n) {
  std::string text = "{\"who\":\"" + std::string(who) + "\",\"n\":" + std::to_string(n) + ",\"p\":\"";
  text.resize(600, 'x');
  return text + "\"}";
}

TEST(ServerStdout, AServerWhoseStandardOutputIsNotReadKeepsRelaying) {
  ServerProcess::Options options;
  options.stdout_to_unread_pipe = true;
  ServerProcess server(options);
  TestClient alice(server.port(), "127.0.0.2");
  ASSERT_NE(alice.Login(ClientKeyAt(0)), 0u);
  TestClient bob(server.port(), "127.0.0.3");
  ASSERT_NE(bob.Login(ClientKeyAt(1)), 0u);

  // Both chat at once; each gets every text of the other, in order, and its own.
  const auto chat = [](TestClient& me, const char* my_name, const char* other_name, bool& all) {
    int mine = 0, theirs = 0;
    for (int n = 0; n < kTextsEach; ++n) me.Send(CommandHeader::SendJSON, ChatText(my_name, n));
    all = true;
    while (mine < kTextsEach || theirs < kTextsEach) {
      const std::optional<Received> received = NextText(me);
      if (!received) {
        all = false;
        return;
      }
      const std::string text = TextOf(*received);
      if (text == ChatText(my_name, mine)) {
        ++mine;
      } else if (text == ChatText(other_name, theirs)) {
        ++theirs;
      } else {
        all = false;
        return;
      }
    }
  };
  bool alice_got_all = false, bob_got_all = false;
  std::thread alice_chats([&] { chat(alice, "alice", "bob", alice_got_all); });
  chat(bob, "bob", "alice", bob_got_all);
  alice_chats.join();
  EXPECT_TRUE(alice_got_all);
  EXPECT_TRUE(bob_got_all);

  // The file has every line.
  EXPECT_TRUE(server.WaitForLog("Receive JSON: ", kGenerousWait, 2 * kTextsEach));
  // Standard output took what fitted. Read from now on, it gets what waited for it, then the
  // count of what it missed (each new line moves the writing on).
  std::string out = server.ReadStdoutPipe();
  EXPECT_LT(out.size(), server.Log().size());
  const std::string count_line = " log lines were not written to standard output, which did not take them";
  EXPECT_TRUE(WaitUntil(
      [&] {
        alice.Send(CommandHeader::SendJSON, "{}");
        if (!NextText(bob)) return true;  // fails below
        out += server.ReadStdoutPipe();
        return out.find(count_line) != std::string::npos;
      },
      kGenerousWait, std::chrono::milliseconds(20)))
      << out.substr(0, 2048);
  EXPECT_EQ(server.CountInLog(count_line), 1u) << server.Log().substr(0, 4096);
}

}  // namespace
