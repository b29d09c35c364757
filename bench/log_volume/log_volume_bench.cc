// Log bytes the server program writes per byte a peer sends, against the real program over
// loopback:
//   1. one connection that sends a flood of pieces that are dropped (empty pieces, pieces too
//      short for their layer, plain pieces on an encrypted session, commands refused before the
//      login), 1 MiB or more of each;
//   2. many connections that each send a little of the same garbage;
//   3. a logged-in client that sends large SendJSON texts, which are relayed whole and logged;
//   4. one connection that repeats a wrong-version login 100,000 times before any login;
//   5. a logged-in client that sends 50,000 texts of two bytes at wire speed;
//   6. the client's network end (in a child process of its own, with its own log) given
//      100,000 ServerCrowded by a server that sends nothing else.
// Each figure counts the log from before the first byte until the connections have ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "client/net/network_client.h"
#include "common/logger.h"
#include "network/client_commands.h"
#include "network/codec.h"
#include "network/serializer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/server/client_keys.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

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
  // A server may close a connection that sends commands without logging in.
  const size_t sent = client.SendRepeatedUntilClosed(garbage.piece, garbage.count);
  if (garbage.after_login) {
    client.Send(CommandHeader::SendJSON, "{}");
    client.Expect(CommandHeader::ReceiveJSON);
  } else {
    bool answered = false;
    try {
      answered = client.AnswersUnknownFingerprint();
    } catch (const std::exception&) {
      // closed meanwhile
    }
    if (!answered) std::printf("%s: the server did not answer (it closed the connection)\n", garbage.name);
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
  // Its Info lines are bounded by rate: the logout, logged after everything before it, marks the end.
  alice.Disconnect();
  server.WaitForLog("Logout User: 1", 30s);
  const std::string what = std::to_string(texts) + " SendJSON of " + std::to_string(size) + " bytes";
  Print(what.c_str(), texts * json.size(), server.Log().size() - before, Clock::now() - start);
}

void WrongVersionLogins(size_t count) {
  ServerProcess server;
  TestClient client(server.port());
  client.Drain(200ms);
  const std::string frame = network::Codec::Encode(
      CommandHeader::ClientFingerprint,
      network::ClientFingerprintBody(std::string(64, 'x'), uint16_t{3}, client.udp_port()), nullptr);
  const size_t before = server.Log().size();
  const auto start = Clock::now();
  const size_t sent = client.SendRepeatedUntilClosed(frame, count);
  // Every refusal read (or the connection closed) before the end: the server has taken it all.
  for (size_t refused = 0; refused < count;) {
    const std::optional<Received> received = client.Next(10s);
    if (!received) break;
    if (received->header == static_cast<int>(CommandHeader::ClientVersionError)) ++refused;
  }
  client.Disconnect();
  server.WaitForLog("Receive: 0x00000001", 60s);
  const std::string what = std::to_string(count) + " wrong-version logins";
  Print(what.c_str(), sent, server.Log().size() - before, Clock::now() - start);
}

void TinyTexts(size_t count) {
  ServerProcess server;
  TestClient alice(server.port());
  alice.Login(ClientKeyAt(0));
  alice.Drain(500ms);
  std::string frames;
  for (size_t i = 0; i < count; ++i) {
    frames += network::Codec::Encode(CommandHeader::SendJSON, "{}", &alice.encrypter());
  }
  const size_t before = server.Log().size();
  const auto start = Clock::now();
  alice.SendRaw(frames);
  for (size_t relayed = 0; relayed < count;) {
    const std::optional<Received> received = alice.Next(30s);
    if (!received) break;
    if (received->header == static_cast<int>(CommandHeader::ReceiveJSON)) ++relayed;
  }
  alice.Disconnect();
  server.WaitForLog("Logout User: 1", 30s);
  const std::string what = std::to_string(count) + " SendJSON of 2 bytes after the login";
  Print(what.c_str(), frames.size(), server.Log().size() - before, Clock::now() - start);
}

// One address that logs in again and again for `seconds`, each session sending texts of 500
// bytes (each logged whole up to the log's cut) until its own line burst is spent: the most
// log a peer can make the server write per second past every rate, and how long that takes to
// reach a run's bound on its log files.
void ReturningFlooder(int seconds) {
  ServerProcess server;
  const std::string json = "{\"t\":\"" + std::string(492, 'a') + "\"}";
  const size_t before = server.Log().size();
  const auto start = Clock::now();
  size_t sent = 0, sessions = 0;
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    // Within the address's login rate (a burst of 20, then 2 a second), with a little room.
    if (sessions >= 18) std::this_thread::sleep_until(start + (sessions - 17) * 550ms);
    TestClient client(server.port());
    client.Login(ClientKeyAt(0));
    ++sessions;
    std::string frames;
    for (int i = 0; i < 300; ++i) frames += network::Codec::Encode(CommandHeader::SendJSON, json, &client.encrypter());
    client.SendRaw(frames);
    sent += frames.size();
    client.Disconnect();
  }
  const auto took = Clock::now() - start;
  server.WaitForLog("Logout User", 30s, sessions);
  const size_t logged = server.Log().size() - before;
  const double per_second = static_cast<double>(logged) / std::chrono::duration<double>(took).count();
  const std::string what = std::to_string(sessions) + " sessions of one address in " + std::to_string(seconds) + " s";
  Print(what.c_str(), sent, logged, took);
  std::printf("%-44s %.0f log bytes/s: a run's %llu files of %llu bytes are full after %.1f h\n", "", per_second,
              static_cast<unsigned long long>(Logger::kMaxFiles),
              static_cast<unsigned long long>(Logger::kMaxFileBytes),
              static_cast<double>(Logger::kMaxFiles * Logger::kMaxFileBytes) / per_second / 3600.0);
}

// A listener on a loopback port that sends `bytes` to the first connection and keeps it open.
class RepeatingServer {
 public:
  explicit RepeatingServer(std::string bytes) : bytes_(std::move(bytes)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 1);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      client_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client_fd_ >= 0) (void)!::send(client_fd_, bytes_.data(), bytes_.size(), MSG_NOSIGNAL);
    });
  }
  ~RepeatingServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    if (client_fd_ >= 0) ::close(client_fd_);
    ::close(listen_fd_);
  }
  uint16_t port() const { return port_; }

 private:
  std::string bytes_;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The client's network end in a child process whose working folder (and so its log) is its own
// and whose standard output is dropped: the log file's size is what the figure counts.
void ClientServerCrowded(size_t count) {
  std::string frames;
  for (size_t i = 0; i < count; ++i) frames += network::Codec::Encode(CommandHeader::ServerCrowded, "", nullptr);
  TempDir dir("log_volume_client");
  const auto start = Clock::now();
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    std::filesystem::current_path(dir.path());
    (void)!std::freopen("/dev/null", "w", stdout);
    Logger::Info("start");
    const size_t before = std::filesystem::file_size(Logger::GetLogFilePath());
    {
      RepeatingServer server(frames);
      network::Client client(ClientKeyAt(0).public_der, ClientKeyAt(0).private_der, "127.0.0.1", server.port(), 0);
      // Taken off the queue as the pump would, so that its bound never holds the server back.
      const auto deadline = Clock::now() + 60s;
      for (size_t taken = 0; taken < count && Clock::now() < deadline;) {
        if (client.PopCommand()) {
          ++taken;
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
    }
    const size_t after = std::filesystem::file_size(Logger::GetLogFilePath());
    std::FILE* figure = std::fopen("figure.txt", "w");
    std::fprintf(figure, "%zu\n", after - before);
    std::fclose(figure);
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  size_t logged = 0;
  if (std::FILE* figure = std::fopen((dir.path() / "figure.txt").c_str(), "r")) {
    if (std::fscanf(figure, "%zu", &logged) != 1) logged = 0;
    std::fclose(figure);
  }
  const std::string what = "client: " + std::to_string(count) + " ServerCrowded";
  Print(what.c_str(), frames.size(), logged, Clock::now() - start);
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
  WrongVersionLogins(100000);
  TinyTexts(50000);
  ClientServerCrowded(100000);
  ManyConnections(50, 20000);
  LargeJson(16, 1 << 20);
  LargeJson(1000, 1000);
  ReturningFlooder(10);
  return 0;
}
