// Load figures of the server program, each beside the same harness run against a reference relay
// (reference_relay: one thread, frames written unchanged to every other connection):
//   1. ReceiveJSON frames delivered a second with 20 and with 200 logged-in clients that each send
//      200-byte JSON as fast as the server takes it (a few messages in flight per client), and
//      the target's CPU time per delivered frame at that peak, and the relay latency p50/p99 at
//      half that load;
//   2. logins a second with fresh keys from many addresses, each repeating whole logins, beside
//      the bound that one RSA signature per login on each of the server's login workers sets; the
//      server and the harness on processors of their own where the machine has enough.
// Peak memory (VmHWM) of each program is printed too. Loopback only; a few seconds per figure.
// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
#include <boost/asio.hpp>
// clang-format on
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "network/client_commands.h"
#include "network/encrypter.h"
#include "network/key_pair.h"
#include "network/server_command_bodies.h"
#include "network/session.h"
#include "server/account_database.h"
#include "server/login_workers.h"
#include "tests/support/server/client_keys.h"
#include "tests/support/server/key_family.h"
#include "tests/support/server/processor_split.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using network::CommandHeader;
using Clock = std::chrono::steady_clock;

// Threads of the harness: the server has one, the clients get the rest of the machine.
const int kIoThreads = std::max(2, static_cast<int>(std::thread::hardware_concurrency()) - 1);
constexpr size_t kJsonSize = 200;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// {"s":<sender>,"t":<send time in ns>,"p":"<letters>"}, 200 bytes, not compressible.
std::string MakeJson(int sender, int64_t sent_ns, uint32_t& seed) {
  std::string json =
      "{\"s\":" + std::to_string(sender) + ",\"t\":" + std::to_string(sent_ns) + ",\"p\":\"";
  while (json.size() < kJsonSize - 2) {
    seed = seed * 1664525u + 1013904223u;
    json += static_cast<char>('a' + (seed >> 24) % 26);
  }
  return json + "\"}";
}

bool ParseJson(std::string_view json, int& sender, int64_t& sent_ns) {
  if (!json.starts_with("{\"s\":")) return false;
  json.remove_prefix(5);
  auto r = std::from_chars(json.data(), json.data() + json.size(), sender);
  if (r.ec != std::errc() || !std::string_view(r.ptr).starts_with(",\"t\":")) return false;
  r = std::from_chars(r.ptr + 5, json.data() + json.size(), sent_ns);
  return r.ec == std::errc();
}

long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// CPU time (user and system) the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class Harness;

// One connection of the harness, over the protocol layer's session. Against the server it logs
// in; against the relay it only connects.
class LoadClient : public network::Session {
 public:
  LoadClient(boost::asio::io_context& io, Harness& harness, int index, const ClientKey* key)
      : Session(io), io_(io), harness_(harness), index_(index), key_(key), pace_(io) {}

  void Start() override;
  void OnCommand(const network::Command& command);
  void TrySend();
  void StartPacing(std::chrono::nanoseconds interval, std::chrono::nanoseconds phase);
  void StopPacing() { pace_.cancel(); }

  boost::asio::io_context& io() { return io_; }
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> seen_by_observer{0};
  std::atomic<bool> waiting{false};
  std::vector<float> latencies_us;  // touched on this client's io thread only

 private:
  void Pace();

  boost::asio::io_context& io_;
  Harness& harness_;
  const int index_;
  const ClientKey* key_;
  boost::asio::steady_timer pace_;
  std::chrono::nanoseconds interval_{};
  Clock::time_point next_;
  uint32_t seed_ = 12345;
  bool logged_in_ = false;
};

class Harness {
 public:
  enum class Target { Server, Relay };

  Harness(Target target, uint16_t port, int clients, int window, const std::vector<ClientKey>& keys)
      : target_(target), port_(port), window_(window) {
    for (int i = 0; i < kIoThreads; ++i) {
      ios_.push_back(std::make_unique<boost::asio::io_context>());
      guards_.emplace_back(ios_.back()->get_executor());
    }
    for (int i = 0; i < kIoThreads; ++i) threads_.emplace_back([this, i] { ios_[i]->run(); });
    for (int i = 0; i < clients; ++i) {
      auto& io = *ios_[static_cast<size_t>(i % kIoThreads)];
      const ClientKey* key =
          target == Target::Server ? &keys[static_cast<size_t>(i) % keys.size()] : nullptr;
      clients_.push_back(std::make_shared<LoadClient>(io, *this, i, key));
    }
  }

  ~Harness() {
    for (auto& client : clients_)
      boost::asio::post(client->io(), [client] {
        boost::system::error_code ignored;
        client->GetSocket().close(ignored);
        client->StopPacing();
      });
    guards_.clear();
    for (auto& io : ios_) io->stop();
    for (auto& thread : threads_) thread.join();
  }

  bool Connect() {
    for (auto& client : clients_) {
      client->SetHandler(
          [raw = client.get()](network::Command command) { raw->OnCommand(command); });
      boost::asio::post(client->io(), [client] { client->Start(); });
    }
    const auto deadline = Clock::now() + 60s;
    while (ready_ < static_cast<int>(clients_.size())) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);  // let the announcements of the logins pass
    return true;
  }

  struct Result {
    double delivered_per_s = 0;
    double messages_per_s = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    double cpu_us_per_delivered = 0;  // the target's CPU time over the measured span
  };

  // As fast as the target (process `target_pid`) takes it, a few messages in flight per sender.
  Result Flood(std::chrono::milliseconds warmup, std::chrono::milliseconds measure, pid_t target_pid) {
    flooding_ = true;
    for (auto& client : clients_) boost::asio::post(client->io(), [client] { client->TrySend(); });
    std::this_thread::sleep_for(warmup);
    const auto [received0, sent0] = Totals();
    const double cpu0 = CpuSeconds(target_pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(measure);
    const auto [received1, sent1] = Totals();
    const double cpu1 = CpuSeconds(target_pid);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    flooding_ = false;
    std::this_thread::sleep_for(500ms);  // the queues run empty
    Result result;
    result.delivered_per_s = static_cast<double>(received1 - received0) / seconds;
    result.messages_per_s = static_cast<double>(sent1 - sent0) / seconds;
    if (received1 > received0) {
      result.cpu_us_per_delivered = 1e6 * (cpu1 - cpu0) / static_cast<double>(received1 - received0);
    }
    return result;
  }

  // A steady total rate of messages, spread over the senders; latencies from send to receipt.
  Result Paced(double messages_per_s, std::chrono::milliseconds warmup,
               std::chrono::milliseconds measure) {
    const auto interval = std::chrono::nanoseconds(
        static_cast<int64_t>(1e9 * static_cast<double>(clients_.size()) / messages_per_s));
    for (size_t i = 0; i < clients_.size(); ++i) {
      auto client = clients_[i];
      const auto phase = interval * static_cast<int64_t>(i) / static_cast<int64_t>(clients_.size());
      boost::asio::post(client->io(),
                        [client, interval, phase] { client->StartPacing(interval, phase); });
    }
    std::this_thread::sleep_for(warmup);
    measuring_ = true;
    const auto [received0, sent0] = Totals();
    const auto start = Clock::now();
    std::this_thread::sleep_for(measure);
    const auto [received1, sent1] = Totals();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    measuring_ = false;
    for (auto& client : clients_)
      boost::asio::post(client->io(), [client] { client->StopPacing(); });
    std::this_thread::sleep_for(500ms);
    std::vector<float> all;
    for (auto& client : clients_) {
      std::promise<std::vector<float>> taken;
      auto future = taken.get_future();
      boost::asio::post(client->io(),
                        [client, &taken] { taken.set_value(std::move(client->latencies_us)); });
      auto part = future.get();
      all.insert(all.end(), part.begin(), part.end());
    }
    Result result;
    result.delivered_per_s = static_cast<double>(received1 - received0) / seconds;
    result.messages_per_s = static_cast<double>(sent1 - sent0) / seconds;
    if (!all.empty()) {
      std::sort(all.begin(), all.end());
      result.p50_ms = all[all.size() / 2] / 1000.0;
      result.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1000.0;
    }
    return result;
  }

  Target target() const { return target_; }
  uint16_t port() const { return port_; }
  int window() const { return window_; }
  bool flooding() const { return flooding_; }
  bool measuring() const { return measuring_; }
  void Ready() { ++ready_; }
  LoadClient& client(size_t i) { return *clients_[i]; }
  size_t size() const { return clients_.size(); }

 private:
  std::pair<uint64_t, uint64_t> Totals() const {
    uint64_t received = 0, sent = 0;
    for (const auto& client : clients_) {
      received += client->received.load(std::memory_order_relaxed);
      sent += client->sent.load(std::memory_order_relaxed);
    }
    return {received, sent};
  }

  const Target target_;
  const uint16_t port_;
  const int window_;
  std::vector<std::unique_ptr<boost::asio::io_context>> ios_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<LoadClient>> clients_;
  std::atomic<int> ready_{0};
  std::atomic<bool> flooding_{false};
  std::atomic<bool> measuring_{false};
};

void LoadClient::Start() {
  GetSocket().async_connect(
      tcp::endpoint(boost::asio::ip::address_v4::loopback(), harness_.port()),
      [this, self = shared_from_this()](const boost::system::error_code& error) {
        if (error) {
          std::cerr << "connect failed: " << error.message() << "\n";
          return;
        }
        BeginConnection();
        if (harness_.target() == Harness::Target::Relay) harness_.Ready();
      });
}

void LoadClient::OnCommand(const network::Command& command) {
  const std::string& body = command.GetBody();
  switch (command.GetHeader()) {
    case CommandHeader::FingerprintRequest:
      GetEncrypter().SetPublicKey(key_->public_der);
      GetEncrypter().SetPrivateKey(key_->private_der);
      Send(network::Command(
          CommandHeader::ClientFingerprint,
          network::ClientFingerprintBody(network::Encrypter::GetHash(key_->public_der), network::kClientVersion,
                                         uint16_t{0})));
      return;
    case CommandHeader::PublicKeyRequest:
      Send(network::Command(CommandHeader::ClientPublicKey, key_->public_der));
      return;
    case CommandHeader::CommonKey: {
      const network::CommonKey common_key = network::ReadCommonKey(body);
      SetUserId(static_cast<int>(common_key.user_id));
      GetEncrypter().SetCommonKey(common_key.encrypted_key);
      Send(network::Command(CommandHeader::CommonKeyAck, {}));
      return;
    }
    case CommandHeader::StartEncryptedSession:
      EnableEncryption();
      Send(network::Command(
          CommandHeader::AccountData,
          network::AccountDataBody("load", "", "", 0)));
      return;
    case CommandHeader::PlayerUpdateNotify:
      if (!logged_in_) {
        logged_in_ = true;
        harness_.Ready();
      }
      return;
    case CommandHeader::ReceiveJSON:
    case CommandHeader::SendJSON: {
      std::string json;
      if (command.GetHeader() == CommandHeader::ReceiveJSON) {
        json = network::ReadReceiveJSON(body).json;
      } else {
        json = body;
      }
      received.fetch_add(1, std::memory_order_relaxed);
      int sender = 0;
      int64_t sent_ns = 0;
      if (!ParseJson(json, sender, sent_ns)) return;
      if (harness_.measuring() && latencies_us.size() < 400000) {
        latencies_us.push_back(static_cast<float>(NowNs() - sent_ns) / 1000.0f);
      }
      // This client watches the messages of the one before it, for that sender's window.
      if (static_cast<size_t>(sender + 1) % harness_.size() == static_cast<size_t>(index_)) {
        LoadClient& from = harness_.client(static_cast<size_t>(sender));
        from.seen_by_observer.fetch_add(1);
        if (from.waiting.exchange(false)) {
          boost::asio::post(from.io(), [&from] { from.TrySend(); });
        }
      }
      return;
    }
    default:
      return;
  }
}

void LoadClient::TrySend() {
  while (harness_.flooding()) {
    if (sent.load() - seen_by_observer.load() >= static_cast<uint64_t>(harness_.window())) {
      waiting = true;
      // The observer may have moved on between the test and the flag.
      if (sent.load() - seen_by_observer.load() >= static_cast<uint64_t>(harness_.window()) ||
          !waiting.exchange(false)) {
        return;
      }
      continue;
    }
    Send(network::Command(CommandHeader::SendJSON, MakeJson(index_, NowNs(), seed_)));
    sent.fetch_add(1, std::memory_order_relaxed);
  }
}

void LoadClient::StartPacing(std::chrono::nanoseconds interval, std::chrono::nanoseconds phase) {
  interval_ = interval;
  next_ = Clock::now() + phase;
  Pace();
}

void LoadClient::Pace() {
  pace_.expires_at(next_);
  pace_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    Send(network::Command(CommandHeader::SendJSON, MakeJson(index_, NowNs(), seed_)));
    sent.fetch_add(1, std::memory_order_relaxed);
    next_ += interval_;
    Pace();
  });
}

ServerProcess StartTarget(Harness::Target target, int capacity) {
  ServerProcess::Options options;
  // The server's relay bound off: the figures are of what it relays at most.
  options.config = "{\"port\": @PORT@, \"capacity\": " + std::to_string(capacity) + ", \"relay_bytes_per_second\": 1e12}";
  if (target == Harness::Target::Relay) options.program = QQO_REFERENCE_RELAY;
  return ServerProcess(options);
}

std::vector<ClientKey> MakeKeys(int count) {
  std::vector<ClientKey> keys(static_cast<size_t>(count));
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        const network::Encrypter maker(network::Encrypter::kNewKeyPair);
        keys[static_cast<size_t>(i)] = {maker.GetPublicKey(), maker.GetPrivateKey()};
      }
    });
  }
  for (auto& worker : workers) worker.join();
  return keys;
}

void FigureOne(const std::vector<ClientKey>& keys) {
  std::printf(
      "Figure 1: ReceiveJSON frames delivered a second (200-byte JSON, as fast as taken),\n"
      "          relay latency at half the peak message rate\n");
  std::printf("%8s %-10s %14s %12s %11s %9s %9s %9s %9s\n", "clients", "target", "delivered/s",
              "messages/s", "cpu us/dlv", "half/s", "p50 ms", "p99 ms", "peak MB");
  for (const int clients : {20, 200}) {
    const int window = std::max(1, 80 / clients);
    for (const auto target : {Harness::Target::Server, Harness::Target::Relay}) {
      ServerProcess process = StartTarget(target, clients + 10);
      Harness::Result peak, half;
      {
        Harness harness(target, process.port(), clients, window, keys);
        if (!harness.Connect()) {
          std::printf("%8d: the clients did not all connect\n", clients);
          continue;
        }
        peak = harness.Flood(700ms, 2000ms, process.pid());
        half = harness.Paced(peak.messages_per_s / 2, 500ms, 2000ms);
      }
      const long rss = PeakRssKb(process.pid());
      std::printf("%8d %-10s %14.0f %12.0f %11.2f %9.0f %9.3f %9.3f %9.1f\n", clients,
                  target == Harness::Target::Server ? "server" : "reference", peak.delivered_per_s,
                  peak.messages_per_s, peak.cpu_us_per_delivered, half.messages_per_s, half.p50_ms, half.p99_ms,
                  static_cast<double>(rss) / 1024.0);
      std::fflush(stdout);
    }
  }
}

// CPU seconds of each thread of the process, by thread id.
std::vector<std::pair<pid_t, double>> ThreadCpuSeconds(pid_t pid) {
  std::vector<std::pair<pid_t, double>> threads;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const pid_t tid = std::atoi(entry.path().filename().c_str());
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    threads.emplace_back(tid, static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
  }
  return threads;
}

// The network thread's CPU seconds (the process's first thread) and the other threads' together.
std::pair<double, double> SplitCpuSeconds(pid_t pid) {
  double network = 0, others = 0;
  for (const auto& [tid, seconds] : ThreadCpuSeconds(pid)) (tid == pid ? network : others) += seconds;
  return {network, others};
}

// CPU milliseconds the calling thread has used.
double ThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return 1e3 * static_cast<double>(now.tv_sec) + 1e-6 * static_cast<double>(now.tv_nsec);
}

// One RSA-3072 PSS signature of the kind the server makes for each login, on the calling thread:
// the median of `count` in milliseconds, and the CPU milliseconds a signature took on average.
std::pair<double, double> SignatureMs(const network::KeyPair& key_pair, int count) {
  const std::string data(384, 'x');
  std::vector<double> ms;
  const double cpu0 = ThreadCpuMs();
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    key_pair.Sign(data);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double cpu_ms = (ThreadCpuMs() - cpu0) / count;
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], cpu_ms};
}

void FigureTwo(int addresses) {
  using namespace std::chrono;
  std::printf("\nFigure 2: logins a second with fresh keys from %d addresses, each repeating whole logins\n", addresses);
  // The server's login workers sign; its network thread does the rest of a login. With enough
  // processors the server gets one for each of those threads and the harness (whose clients
  // decrypt the session key with their private keys, and make their connections) the others, so
  // that the harness's own work takes nothing from the server's.
  const size_t workers = LoginWorkers::DefaultThreads();
  const ProcessorSplit split = SplitProcessors();
  const std::vector<int>& server_cpus = split.server;
  const std::vector<int>& client_cpus = split.harness;

  // Fresh keys to the server (a new fingerprint, the public key asked for, a new account each),
  // made before the timed part: one 2048-bit modulus with a public exponent each, whose private
  // halves (with their CRT parts) decrypt in well under a millisecond.
  const KeyFamily family;
  constexpr size_t kKeys = 12000;
  std::vector<ClientKey> keys(kKeys);
  {
    std::atomic<size_t> next{0};
    std::vector<std::thread> makers;
    for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w) {
      makers.emplace_back([&] {
        for (size_t i; (i = next++) < kKeys;) keys[i] = family.At(i);
      });
    }
    for (auto& maker : makers) maker.join();
  }

  // The bound: one signature a login on each worker. One signature is timed alone, and the
  // workers' number of threads sign at once for a while on the processors the server will have
  // (what signatures alone get through there as the machine is now), before the server runs.
  if (!server_cpus.empty()) PinTo({server_cpus.back()});
  const network::KeyPair key_pair;
  const auto [sign_ms, sign_cpu_ms] = SignatureMs(key_pair, 60);
  double bound = 0;
  {
    std::atomic<long> signs{0};
    std::vector<std::thread> signers;
    const auto start = Clock::now();
    const auto until = start + 2s;
    for (size_t w = 0; w < workers; ++w) {
      signers.emplace_back([&, w] {
        if (!server_cpus.empty()) PinTo({server_cpus[1 + w]});
        const std::string data(384, 'x');
        while (Clock::now() < until) {
          key_pair.Sign(data);
          ++signs;
        }
      });
    }
    for (auto& signer : signers) signer.join();
    bound = static_cast<double>(signs) / (duration<double>(Clock::now() - start).count());
  }

  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"capacity\": " + std::to_string(addresses + 10) + "}";
  options.wrapper = ServerWrapper(split);
  PinTo(client_cpus);
  ServerProcess server(options);

  std::atomic<bool> on{true};
  std::atomic<size_t> next_key{0};
  std::atomic<long> done{0}, failed{0};
  std::vector<std::thread> clients;
  for (int a = 0; a < addresses; ++a) {
    clients.emplace_back([&, a] {
      const std::string address = "127.0.1." + std::to_string(1 + a % 250);
      while (on) {
        const size_t i = next_key++;
        if (i >= kKeys) return;
        try {
          TestClient client(server.port(), address.c_str());
          client.Login(keys[i]);
          // The login is whole once its announcement begins.
          if (client.Next() && !client.closed()) {
            ++done;
          } else {
            ++failed;
          }
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  }
  // Under way, and the store at its bound, where every login is told the bound's number of
  // accounts.
  for (const auto until = Clock::now() + 30s;
       done < static_cast<long>(AccountDatabase::kMaxAccounts) + addresses && Clock::now() < until;) {
    std::this_thread::sleep_for(50ms);
  }
  const long done0 = done;
  const auto [network0, workers0] = SplitCpuSeconds(server.pid());
  const double harness0 = CpuSeconds(::getpid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(4s);
  const long logins = done - done0;
  const double seconds = duration<double>(Clock::now() - start).count();
  const auto [network1, workers1] = SplitCpuSeconds(server.pid());
  const double harness1 = CpuSeconds(::getpid());
  const bool ran_out = next_key >= kKeys;
  on = false;
  for (auto& client : clients) client.join();

  const double rate = static_cast<double>(logins) / seconds;
  std::printf("  server:     %7.1f logins/s over %.1f s (%ld logins, %ld failed in all%s), peak %.1f MB\n", rate,
              seconds, logins, failed.load(), ran_out ? ", THE KEYS RAN OUT" : "",
              static_cast<double>(PeakRssKb(server.pid())) / 1024.0);
  if (logins > 0) {
    std::printf("              server CPU a login: %.2f ms on the network thread, %.2f ms on the workers"
                " (a signature: %.2f ms)\n",
                1000.0 * (network1 - network0) / static_cast<double>(logins),
                1000.0 * (workers1 - workers0) / static_cast<double>(logins), sign_cpu_ms);
    std::printf("              harness CPU a login: %.2f ms (%.1f processors busy)\n",
                1000.0 * (harness1 - harness0) / static_cast<double>(logins), (harness1 - harness0) / seconds);
  }
  std::printf("  bound:      %7.1f logins/s, one RSA-3072 signature a login on each of %zu workers: what %zu threads\n"
              "              signing at once got through on the server's processors just before (one signature alone:\n"
              "              %.2f ms, so %.1f a second on %zu): %.0f%% of it reached\n",
              bound, workers, workers, sign_ms, static_cast<double>(workers) * 1000.0 / sign_ms, workers,
              100.0 * rate / bound);
  double load[1] = {0};
  ::getloadavg(load, 1);
  std::printf("  machine:    load average %.1f over the last minute on %u processors (other programs share them)\n",
              load[0], std::thread::hardware_concurrency());
  if (!server_cpus.empty()) {
    std::printf("  processors: the server on %s (its network thread and %zu workers), the harness on %s\n",
                ProcessorSplit::List(server_cpus).c_str(), workers, ProcessorSplit::List(client_cpus).c_str());
  } else {
    std::printf("  processors: too few to keep the server apart: server and harness share %s\n",
                ProcessorSplit::List(client_cpus).c_str());
  }
  std::printf("  (client keys of one 2048-bit modulus, made before the timed part; every login is told every\n"
              "   account, up to the store's %zu; the test bounds by address are lifted)\n",
              AccountDatabase::kMaxAccounts);
}

}  // namespace

// server_load [relay|logins|all] [addresses of the login figure]
int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string which = argc > 1 ? argv[1] : "all";
  const int addresses = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 250) : 64;
  if (which == "relay" || which == "all") FigureOne(MakeKeys(8));
  if (which == "logins" || which == "all") FigureTwo(addresses);
  return 0;
}
