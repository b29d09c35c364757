/*
 * A global test environment builds a temporary working folder holding a model database and
 * switches into it before any test runs. ClientManagers builds the account, command and player
 * managers around one shared accessor and registers each back into it. The network client it
 * connects belongs to the command manager, with only a plain pointer kept here. Its waits either
 * pump commands->Update or just poll the client's queue every 2 ms. LogIn chains Connect, the fake
 * server's accept and handshake, a status wait and the check that AccountData arrives encrypted.
 */
#include "tests/client/net/client_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "common/logger.h"
#include "tests/support/logs.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The working folder of the test program: ./resources/models holds one stage model and the
// characters kModelA and kModelB (two copies of the generated character), and the log lands
// in ./process_logs/<pid>/log.
class WorkingFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>("client_network");
    const std::filesystem::path models = dir_->path() / "resources" / "models";
    const std::filesystem::path stage = models / "test_stage";
    std::filesystem::create_directories(stage);
    std::ofstream(stage / "info.json") << "{\"name\": \"" << kKnownStage << "\"}";
    std::ofstream(stage / "stage.pmd");  // the database needs only the file's name
    // Both characters copy the same .pmd and eye texture from the generated model under
    // QQO_RUN_DIR, so they differ only in the name in info.json.
    const std::filesystem::path generated =
        std::filesystem::path(QQO_RUN_DIR) / "resources" / "models" / "ささめ(ほしかげ)式アンノウン";
    for (const auto& [folder, name] : {std::pair{"char_a", kModelA}, std::pair{"char_b", kModelB}}) {
      const std::filesystem::path dir = models / folder;
      std::filesystem::create_directories(dir);
      std::ofstream(dir / "info.json") << "{\"name\": \"" << name << "\"}";
      for (const char* file : {"アンノウン.pmd", "eye.tga"}) {
        std::filesystem::copy_file(generated / file, dir / file);
      }
    }
    // TearDown switches back to this path before dir_ is reset, so the folder is not removed while
    // it is the working directory.
    original_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_->path());
    LogText();  // places the log in this folder before anything is logged
  }
  void TearDown() override {
    std::filesystem::current_path(original_);
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
  std::filesystem::path original_;
};

// AddGlobalTestEnvironment takes ownership of the environment. The constant only makes the
// registration run during static initialisation.
[[maybe_unused]] ::testing::Environment* const kWorkingFolder =
    ::testing::AddGlobalTestEnvironment(new WorkingFolder);

}  // namespace

// log_start records the log's length at construction, so Log returns only what this object's test
// wrote.
ClientManagers::ClientManagers()
    : accessor(std::make_shared<ManagerAccessor>()),
      account(std::make_shared<AccountManager>(accessor)),
      commands(std::make_shared<CommandManager>(accessor)),
      players(std::make_shared<PlayerManager>(accessor)),
      log_start(LogText().size()) {
  accessor->SetAccountManager(account);
  accessor->SetCommandManager(commands);
  accessor->SetPlayerManager(players);
}

// client is cleared first, then the command manager drops the client it owns.
ClientManagers::~ClientManagers() {
  client = nullptr;
  commands->SetClient(nullptr);
}

void ClientManagers::Connect(const std::string& host, uint16_t port, const ClientKey& key,
                             network::Client::Options options, uint16_t udp_port) {
  auto made = std::make_unique<network::Client>(key.public_der, key.private_der, host, port, udp_port,
                                                std::move(options));
  // The pointer is taken before the move and is valid only while commands keeps the client.
  client = made.get();
  commands->SetClient(std::move(made));
}

// Update runs before each check of done and of the deadline, so even a zero timeout pumps once.
bool ClientManagers::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    commands->Update();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int ClientManagers::WaitForStatus(std::chrono::milliseconds timeout) {
  // PumpUntil's result is ignored. On timeout the status read after it is still 0, which is what
  // gets returned.
  PumpUntil([this] { return commands->GetStatus() != 0; }, timeout);
  return commands->GetStatus();
}

// Nothing is pumped here. Only the client's own receiving fills QueuedCommands, so commands queued
// earlier stay unapplied.
bool ClientManagers::WaitQueued(size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (client->QueuedCommands() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string ClientManagers::Log() const {
  const std::string log = LogText();
  // A log shorter than log_start is returned whole, since substr would throw on a start past the
  // end.
  return log.size() < log_start ? log : log.substr(log_start);
}

// An ASSERT failure returns only from this helper, so the caller's test goes on unless it wraps
// the call in ASSERT_NO_FATAL_FAILURE.
void LogIn(ClientManagers& managers, FakeServer& server, const ClientKey& key, uint32_t user_id) {
  managers.Connect("127.0.0.1", server.port(), key);
  ASSERT_TRUE(server.Accept(managers.Pump()));
  server.Handshake(key, user_id, kKnownStage, managers.Pump());
  ASSERT_EQ(managers.WaitForStatus(), CommandManager::kStatusConnected);
  ASSERT_TRUE(server.Expect(network::CommandHeader::AccountData, managers.Pump()).encrypted);
}


