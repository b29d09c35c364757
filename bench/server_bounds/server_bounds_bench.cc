// What one address or one user can cost the others on the server program, over loopback:
//   logins  the relay latency (p50, p99) between two users of their own addresses, idle and while
//           eight connections of one other address repeat login attempts as fast as the server
//           answers (with a key the server knows, and with fresh keys of a 4095-bit exponent), in
//           one run, with the attempts a second the flood made and the CommonKeys it got;
//   relay   a user who sends 1 MiB texts as fast as the server takes them for 10 s beside a
//           reader that reads at once and one that takes 2 MiB/s (a slow client in the world): what
//           the sender gets through a second, what the readers got, how far behind they fell
//           (what the server holds for them) and the server's resident memory meanwhile;
//   frames  what one waiting small frame costs in memory beyond its bytes;
//   floods  in one run, the relay latency (p50, p99) between two users, idle and under each flood:
//           four connections streaming malformed pieces (reconnecting once closed), eight
//           sessions of one address sending 64 KiB texts as fast as the server takes them, and
//           login attempts with fresh keys from 64 addresses; with what each flood got through;
//   accounts  accounts made by logins with fresh keys (100,000 unless a count is given): a
//           newcomer's login time with 20 accounts and after all of them, and the server's
//           resident memory, beside the store's bound.
// The server is the one built beside this program unless a path is given (to measure another
// build of it). The default bounds of the server are in force: no test bound is set.
// clang-format off
#include <utility>  // before Asio, whose headers use std::exchange without it
// clang-format on
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <malloc.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "network/der.h"
#include "network/serializer.h"
#include "network/session.h"
#include "server/account_database.h"
#include "tests/support/server/key_family.h"
#include "tests/support/server/relay_latency.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::chrono_literals;
using network::CommandHeader;
using network::serializer::Serialize;
using Clock = std::chrono::steady_clock;

std::string g_server_program;

ServerProcess StartServer() {
  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"capacity\": 100}";
  options.loopback_logins = false;
  options.program = g_server_program;
  return ServerProcess(options);
}

long ResidentKb(pid_t pid, const char* field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(std::char_traits<char>::length(field)));
  }
  return -1;
}

void PrintLatencies(const char* what, const std::vector<double>& ms) {
  std::printf("  %-44s p50 %7.2f ms   p99 %7.2f ms   (%zu texts)\n", what, Percentile(ms, 0.5),
              Percentile(ms, 0.99), ms.size());
}

// One login attempt from 127.0.0.1: with the known key, or with a fresh public key of a 4095-bit
// exponent. Counts what the server answered.
struct Flood {
  std::atomic<bool> on{true};
  std::atomic<int> attempts{0}, common_keys{0}, refused{0};
};

void Attempt(uint16_t port, const std::string* known, Flood& flood) {
  static thread_local CryptoPP::AutoSeededRandomPool rng;
  try {
    TestClient attempt(port, "127.0.0.1");
    ++flood.attempts;
    std::string key;
    if (known) {
      key = *known;
    } else {
      CryptoPP::Integer n(rng, 4096), e(rng, 4095);
      n.SetBit(4095);
      n.SetBit(0);
      e.SetBit(4094);
      e.SetBit(0);
      CryptoPP::RSA::PublicKey public_key;
      public_key.Initialize(n, e);
      key = network::der::Encode(public_key);
    }
    attempt.Send(CommandHeader::ClientFingerprint, FingerprintBody(key, attempt.udp_port()));
    for (std::optional<Received> next = attempt.Next(10s); next; next = attempt.Next(10s)) {
      if (next->header == static_cast<int>(CommandHeader::ServerCrowded)) ++flood.refused;
      if (next->header == static_cast<int>(CommandHeader::PublicKeyRequest)) attempt.Send(CommandHeader::ClientPublicKey, key);
      if (next->header == static_cast<int>(CommandHeader::CommonKey)) {
        ++flood.common_keys;
        return;
      }
    }
  } catch (const std::exception&) {
    // A refused connect under load: counted as an attempt that got nothing.
  }
}

void Logins() {
  std::printf("logins: relay latency between two users while one other address floods logins\n");
  ServerProcess server = StartServer();
  TestClient alice(server.port(), "127.0.0.2");
  alice.Login(ClientKeyAt(0));
  TestClient bob(server.port(), "127.0.0.3");
  bob.Login(ClientKeyAt(1));
  {
    TestClient first(server.port(), "127.0.0.4");  // makes the flood's key known
    first.Login(ClientKeyAt(2));
  }
  alice.Drain(1s);
  bob.Drain(1s);
  PrintLatencies("idle", RelayLatencies(alice, bob, 300));
  const std::string known = ClientKeyAt(2).public_der;
  for (const std::string* key : {&known, static_cast<const std::string*>(nullptr)}) {
    Flood flood;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        while (flood.on) Attempt(server.port(), key, flood);
      });
    }
    std::this_thread::sleep_for(1s);  // past the burst
    const int attempts0 = flood.attempts, keys0 = flood.common_keys;
    const auto start = Clock::now();
    const std::vector<double> latencies = RelayLatencies(alice, bob, 300);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int attempts = flood.attempts - attempts0, keys = flood.common_keys - keys0;
    flood.on = false;
    for (std::thread& thread : threads) thread.join();
    PrintLatencies(key ? "flood, known key (e = 17)" : "flood, fresh keys of a 4095-bit exponent", latencies);
    std::printf("  %-44s %7.1f attempts/s, %6.1f CommonKeys/s, %d refused in all\n", "", attempts / seconds,
                keys / seconds, flood.refused.load());
    alice.Drain(300ms);
    bob.Drain(300ms);
  }
}

void Relay() {
  std::printf("relay: one user sends 1 MiB texts as fast as the server takes them, for 10 s\n");
  ServerProcess server = StartServer();
  TestClient sender(server.port(), "127.0.0.5");
  sender.Login(ClientKeyAt(0));
  TestClient fast(server.port(), "127.0.0.6");
  fast.Login(ClientKeyAt(1));
  TestClient slow(server.port(), "127.0.0.7");
  slow.Login(ClientKeyAt(2));
  for (TestClient* c : {&sender, &fast, &slow}) c->Drain(1s);
  const long baseline_kb = ResidentKb(server.pid());

  std::atomic<bool> on{true};
  std::atomic<int> sent{0}, got_fast{0}, got_slow{0};
  std::atomic<int> lag_fast{0}, lag_slow{0};
  auto read = [&](TestClient& reader, std::atomic<int>& got, std::atomic<int>& lag, double mib_per_s) {
    while (on || got < sent) {
      const std::optional<Received> received = NextText(reader, 5s);
      if (!received) {
        if (reader.closed() || !on) return;
        continue;
      }
      ++got;
      lag = std::max(lag.load(), sent - got);
      if (mib_per_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / mib_per_s));
    }
  };
  std::thread fast_thread(read, std::ref(fast), std::ref(got_fast), std::ref(lag_fast), 0.0);
  std::thread slow_thread(read, std::ref(slow), std::ref(got_slow), std::ref(lag_slow), 2.0);
  long peak_kb = baseline_kb;
  const std::string text = "{\"p\":\"" + std::string((1 << 20) - 8, 'x') + "\"}";
  const auto start = Clock::now();
  auto next_sample = start;
  while (Clock::now() - start < 10s && !sender.closed()) {
    try {
      sender.Send(CommandHeader::SendJSON, text);
    } catch (const std::exception&) {
      break;
    }
    ++sent;
    while (sender.Next(0ms)) {
    }
    if (Clock::now() >= next_sample) {
      peak_kb = std::max(peak_kb, ResidentKb(server.pid()));
      next_sample += 100ms;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  peak_kb = std::max(peak_kb, ResidentKb(server.pid()));
  on = false;
  fast_thread.join();
  slow_thread.join();
  std::printf("  sender: %d texts in %.1f s: %.2f texts/s, %.2f MiB/s taken by the server%s\n", sent.load(), seconds,
              sent / seconds, sent / seconds, sender.closed() ? " (closed)" : "");
  std::printf("  reader at once:   got %d, at most %d texts (%d MiB) behind%s\n", got_fast.load(), lag_fast.load(),
              lag_fast.load(), fast.closed() ? ", CLOSED by the server" : "");
  std::printf("  reader at 2 MiB/s: got %d, at most %d texts (%d MiB) behind%s\n", got_slow.load(), lag_slow.load(),
              lag_slow.load(), slow.closed() ? ", CLOSED by the server" : "");
  std::printf("  server resident: %ld MiB before, %ld MiB at most during the flood; \"wait to be sent\" closes: %zu\n",
              baseline_kb / 1024, peak_kb / 1024, server.CountInLog("wait to be sent"));
}

// A session over a loopback connection whose far end never reads: what it sends waits.
class IdleSession : public network::Session {
 public:
  using Session::Session;
  void Start() override { BeginConnection(); }
};

void Frames() {
  std::printf("frames: memory of waiting small frames (a PlayerUpdateNotify each)\n");
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  auto session = std::make_shared<IdleSession>(io);
  session->GetSocket().connect(acceptor.local_endpoint());
  boost::asio::ip::tcp::socket far_end(io);
  acceptor.accept(far_end);
  session->Start();
  // One large frame first fills the kernel's buffers on the way, so what follows waits.
  session->Send(network::Command(CommandHeader::SendJSON, std::string(16 << 20, 'x')));
  io.poll();
  constexpr int kFrames = 100000;
  const network::Command notify(CommandHeader::PlayerUpdateNotify, Serialize(uint32_t{7}, uint32_t{9}));
  const std::string frame = session->EncodePacket(notify);
  const auto measure = [&](const char* where, auto&& wait) {
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kFrames; ++i) session->Send(notify);
    wait();
    const double per_frame = static_cast<double>(mallinfo2().uordblks - before) / kFrames;
    std::printf("  %zu-byte frames %-28s %5.0f bytes each, %4.0f beyond their bytes\n", frame.size(), where, per_frame,
                per_frame - static_cast<double>(frame.size()));
  };
  // Posted to the event loop (within the completion that sent them)...
  measure("posted, not yet queued:", [] {});
  // ...then in the session's queue behind the write in flight, which the far end never takes.
  io.poll();
  measure("in the session's queue:", [&] { io.poll(); });
  std::printf("  the bound counts each frame's bytes and %zu more; %zu bytes wait now\n", network::Session::kFrameOverhead,
              session->UnsentBytes());
  io.stop();
}

// A fresh 2048-bit public key (e = 17): only its public half is needed to make the server do a
// login's RSA work for it.
std::string FreshPublicKey() {
  static thread_local CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::Integer n(rng, 2048);
  n.SetBit(2047);
  n.SetBit(0);
  CryptoPP::RSA::PublicKey key;
  key.Initialize(n, 17);
  return network::der::Encode(key);
}

struct FloodCounts {
  std::atomic<bool> on{true};
  std::atomic<long> units{0};  // what the flood got through (pieces, texts, CommonKeys)
  std::atomic<long> closed{0};
};

void MalformedPieces(uint16_t port, int index, FloodCounts& counts) {
  const std::string address = "127.0.2." + std::to_string(index + 1);
  while (counts.on) {
    try {
      TestClient flooder(port, address.c_str());
      flooder.SendRepeatedUntilClosed("\xF1~", 1 << 15);
      if (flooder.WaitClosed(5s)) ++counts.units;
    } catch (const std::exception&) {
    }
  }
}

// Sends 64 KiB texts as fast as the server relays them (two of its own in flight, so a send
// never waits long) and reads what comes back; the first sender counts the flood's texts that
// reached it (every sender gets every one).
void Texts(TestClient& sender, int index, FloodCounts& counts) {
  const std::string head = "{\"s\":" + std::to_string(index) + ",\"p\":\"";
  const std::string text = head + std::string((64 << 10) - head.size() - 2, 'x') + "\"}";
  std::atomic<bool> sending{true};
  std::atomic<long> back{0};
  std::thread reading([&] {
    while (sending) {
      const std::optional<Received> received = sender.Next(100ms);
      if (received && received->header == static_cast<int>(CommandHeader::ReceiveJSON) && received->body.size() > text.size()) {
        if (index == 0) ++counts.units;
        if (TextOf(*received).starts_with(head)) ++back;
      }
      if (sender.closed()) return;
    }
  });
  for (long sent = 0; counts.on && !sender.closed();) {
    if (sent - back >= 2) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    try {
      sender.Send(CommandHeader::SendJSON, text);
    } catch (const std::exception&) {
      break;
    }
    ++sent;
  }
  sending = false;
  reading.join();
}

void FreshKeyLogins(uint16_t port, int index, FloodCounts& counts) {
  const std::string address = "127.0.1." + std::to_string(index + 1);
  while (counts.on) {
    try {
      TestClient attempt(port, address.c_str());
      const std::string key = FreshPublicKey();
      attempt.Send(CommandHeader::ClientFingerprint, FingerprintBody(key, attempt.udp_port()));
      for (std::optional<Received> next = attempt.Next(10s); next; next = attempt.Next(10s)) {
        if (next->header == static_cast<int>(CommandHeader::PublicKeyRequest)) attempt.Send(CommandHeader::ClientPublicKey, key);
        if (next->header == static_cast<int>(CommandHeader::CommonKey)) {
          ++counts.units;
          break;
        }
        if (next->header == static_cast<int>(CommandHeader::ServerCrowded)) {
          ++counts.closed;
          break;
        }
      }
    } catch (const std::exception&) {
    }
  }
}

void Floods() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("floods: relay latency between two users, idle and under each flood\n");
  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"capacity\": 100, \"login_burst\": 100000, \"logins_per_second\": 100000}";
  options.loopback_logins = false;
  options.program = g_server_program;
  ServerProcess server(options);
  TestClient alice(server.port(), "127.0.0.2");
  alice.Login(ClientKeyAt(0));
  TestClient bob(server.port(), "127.0.0.3");
  bob.Login(ClientKeyAt(1));
  std::vector<std::unique_ptr<TestClient>> senders;
  for (int i = 0; i < 8; ++i) {
    senders.push_back(std::make_unique<TestClient>(server.port(), "127.0.0.8"));
    senders.back()->Login(ClientKeyAt(2 + i % 6));
  }
  for (auto& sender : senders) sender->Drain(300ms);
  alice.Drain(1s);
  bob.Drain(1s);
  // One small text every 5 ms, so each figure spans a few seconds of its flood.
  constexpr int kTexts = 500;
  const auto paced_latencies = [&] {
    std::vector<double> all;
    for (int i = 0; i < kTexts; ++i) {
      for (const double ms : RelayLatencies(alice, bob, 1)) all.push_back(ms);
      std::this_thread::sleep_for(5ms);
    }
    return all;
  };
  PrintLatencies("idle", paced_latencies());

  struct Kind {
    const char* what;
    const char* unit;
    int threads;
    std::function<void(int, FloodCounts&)> run;
  };
  const Kind kinds[] = {
      {"malformed pieces, 4 connections", "connections closed", 4,
       [&](int i, FloodCounts& c) { MalformedPieces(server.port(), i, c); }},
      {"64 KiB texts, 8 sessions of one address", "texts relayed", 8,
       [&](int i, FloodCounts& c) { Texts(*senders[static_cast<size_t>(i)], i, c); }},
      {"logins with fresh keys, 64 addresses", "CommonKeys", 64,
       [&](int i, FloodCounts& c) { FreshKeyLogins(server.port(), i, c); }},
  };
  for (const Kind& kind : kinds) {
    FloodCounts counts;
    std::vector<std::thread> threads;
    for (int i = 0; i < kind.threads; ++i) threads.emplace_back([&, i] { kind.run(i, counts); });
    std::this_thread::sleep_for(1s);  // under way
    const long units0 = counts.units;
    const auto start = Clock::now();
    const std::vector<double> latencies = paced_latencies();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long units = counts.units - units0;
    counts.on = false;
    for (std::thread& thread : threads) thread.join();
    PrintLatencies(kind.what, latencies);
    std::printf("  %-44s %9.1f %s a second, %ld refused or closed\n", "", static_cast<double>(units) / seconds, kind.unit,
                counts.closed.load());
    alice.Drain(500ms);
    bob.Drain(500ms);
  }
}

// Milliseconds of one whole login of a newcomer (until its first announcement), the median of 9.
double NewcomerLoginMs(uint16_t port, const KeyFamily& family, size_t& next_key) {
  std::vector<double> ms;
  for (int i = 0; i < 9; ++i) {
    const ClientKey key = family.At(next_key++);
    TestClient newcomer(port, "127.0.4.1");
    const auto start = Clock::now();
    newcomer.Login(key);
    newcomer.Expect(CommandHeader::PlayerUpdateNotify);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Percentile(ms, 0.5);
}

void Accounts(size_t count) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("accounts: %zu accounts made by logins with fresh keys (the store keeps %zu)\n", count,
              AccountDatabase::kMaxAccounts);
  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"capacity\": 100}";
  options.program = g_server_program;
  ServerProcess server(options);  // the loopback bounds by address
  const KeyFamily family;
  size_t next_key = 0;
  for (int i = 0; i < 20; ++i) {
    TestClient client(server.port(), "127.0.4.2");
    client.Login(family.At(next_key++));
  }
  const double at_20 = NewcomerLoginMs(server.port(), family, next_key);
  const long rss_20 = ResidentKb(server.pid());
  std::printf("  with 20 accounts:   newcomer's login %.2f ms, server resident %ld KiB\n", at_20, rss_20);
  std::atomic<size_t> next{next_key};
  const size_t end = next_key + count;
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string address = "127.0.4." + std::to_string(10 + t);
      for (size_t i = next++; i < end; i = next++) {
        TestClient client(server.port(), address.c_str());
        client.Login(family.At(i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  next_key = end;
  const double at_all = NewcomerLoginMs(server.port(), family, next_key);
  std::printf("  made in %.1f s (%.0f logins/s)\n", seconds, static_cast<double>(count) / seconds);
  std::printf("  with %zu accounts: newcomer's login %.2f ms (%.1f times that with 20), server resident %ld KiB"
              " (peak %ld KiB)\n", count + 20, at_all, at_all / at_20, ResidentKb(server.pid()),
              ResidentKb(server.pid(), "VmHWM:"));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  if (argc > 2 && std::string(argv[2]) != "-") g_server_program = argv[2];
  if (what == "logins" || what == "all") Logins();
  if (what == "relay" || what == "all") Relay();
  if (what == "frames" || what == "all") Frames();
  if (what == "floods" || what == "all") Floods();
  if (what == "accounts") Accounts(argc > 3 ? std::stoul(argv[3]) : 100000);
  return 0;
}
