// Log bytes the server program writes per byte a peer sends, against the real program over
// loopback:
//   1. one connection that sends a flood of pieces that are dropped (empty pieces, pieces too
//      short for their layer, plain pieces on an encrypted session, commands refused before the
//      login), 1 MiB or more of each;
//   2. many connections that each send a little of the same garbage;
//   3. a logged-in client that sends large SendJSON texts, which are relayed whole and logged.
// Each figure counts the log from before the first byte until the connections have ended.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "network/codec.h"
#include "tests/server/client_keys.h"
#include "tests/server/server_process.h"
#include "tests/server/test_client.h"

namespace {

using namespace std::chrono_literals;
using network::CommandHeader;
using Clock = std::chrono::steady_clock;

void Print(const char* what, size_t sent, size_t logged, Clock::duration took) {
  std::printf("%-44s %10zu bytes sent %8zu log bytes  %.6f log bytes/byte  %.2f s\n", what, sent, logged,
              static_cast<double>(logged) / static_cast<double>(sent),
              std::chrono::duration<double>(took).count());
}

struct Garbage {
  const char* name;
  std::string piece;
  size_t count;
  bool after_login;
};

void OneConnection(const Garbage& garbage) {
  ServerProcess server;
  TestClient client(server.port());
  if (garbage.after_login) client.Login(ClientKeyAt(0));
  client.Drain(200ms);
  const size_t before = server.Log().size();
  const auto start = Clock::now();
  const size_t sent = client.SendRepeated(garbage.piece, garbage.count);
  if (garbage.after_login) {
    client.Send(CommandHeader::SendJSON, "{}");
    client.Expect(CommandHeader::ReceiveJSON);
  } else if (!client.AnswersUnknownFingerprint()) {
    std::printf("%s: the server did not answer\n", garbage.name);
  }
  client.Disconnect();
  server.WaitForLog("Receive: 0x00000001", 30s);
  Print(garbage.name, sent, server.Log().size() - before, Clock::now() - start);
}

void ManyConnections(size_t connections, size_t pieces) {
  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"capacity\": " + std::to_string(connections + 10) + "}";
  ServerProcess server(options);
  const size_t before = server.Log().size();
  const size_t closed_before = server.CountInLog("Receive: 0x00000001");
  const auto start = Clock::now();
  std::vector<std::unique_ptr<TestClient>> clients;
  for (size_t i = 0; i < connections; ++i) {
    clients.push_back(std::make_unique<TestClient>(server.port()));
    clients.back()->SendRaw(std::string(pieces, '~'));
    clients.back()->AnswersUnknownFingerprint();
  }
  for (auto& client : clients) client->Disconnect();
  server.WaitForLog("Receive: 0x00000001", 60s, closed_before + connections);
  const std::string what = std::to_string(connections) + " connections, " + std::to_string(pieces) + " empty pieces each";
  Print(what.c_str(), connections * pieces, server.Log().size() - before, Clock::now() - start);
}

void LargeJson(size_t texts, size_t size) {
  ServerProcess server;
  TestClient alice(server.port());
  TestClient bob(server.port());
  alice.Login(ClientKeyAt(0));
  bob.Login(ClientKeyAt(1));
  alice.Drain(500ms);
  bob.Drain(500ms);
  const std::string json = "{\"t\":\"" + std::string(size - 8, 'a') + "\"}";
  const size_t before = server.Log().size();
  const auto start = Clock::now();
  for (size_t i = 0; i < texts; ++i) {
    alice.Send(CommandHeader::SendJSON, json);
    alice.Expect(CommandHeader::ReceiveJSON, 30s);
    bob.Expect(CommandHeader::ReceiveJSON, 30s);
  }
  server.WaitForLog("Receive: 0x00000014", 30s, texts);
  const std::string what = std::to_string(texts) + " SendJSON of " + std::to_string(size) + " bytes";
  Print(what.c_str(), texts * json.size(), server.Log().size() - before, Clock::now() - start);
}

}  // namespace

int main() {
  using namespace std::string_literals;
  const Garbage floods[] = {
      {"empty pieces before the login", "~", 1 << 20, false},
      {"encryption markers alone before the login", "\xF1~"s, 1 << 20, false},
      {"plain pieces on the encrypted session", "A~", 1 << 19, true},
      {"commands refused before the login",
       network::Codec::Encode(CommandHeader::UpdatePosition, std::string(8, '\0'), nullptr), 1 << 17, false},
  };
  for (const Garbage& garbage : floods) OneConnection(garbage);
  ManyConnections(50, 20000);
  LargeJson(16, 1 << 20);
  LargeJson(1000, 1000);
  return 0;
}
