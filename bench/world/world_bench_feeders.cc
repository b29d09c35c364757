// The other players of the world bench: test clients that log in to the server, each with a key
// pair of its own and a model name, and then send their positions (command 7) every 500 ms,
// walking slowly round a small circle on a grid in front of the own character. Each reads and
// drops whatever the server sends it, so the server never holds a queue for it. They run in a
// process of their own so that their CPU time stays out of the client's figures.
//
//   world_bench_feeders <port> <keys file> <first> <count> <x> <y> <z> <angle> <model name>
//
// Players first .. first+count-1 take the keys of those lines of the file and slots of a grid of
// ten columns (14 units apart) that starts 30 units in front of (x, y, z) along the facing
// `angle` (radians; the facing is (-sin angle, 0, -cos angle)). Prints "ready <count>" once all
// are logged in (or "failed <why>" and exits 1), then runs until its standard input ends.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/client_commands.h"
#include "network/serializer.h"
#include "tests/support/server/client_keys.h"
#include "tests/support/server/test_client.h"

namespace {

constexpr int kColumns = 10;
constexpr float kSpacing = 14.0f;
constexpr float kFirstRow = 30.0f;
constexpr float kCircleRadius = 4.0f;
constexpr float kCircleStep = 0.5f;  // radians every send
constexpr auto kSendInterval = std::chrono::milliseconds(500);

struct Slot {
  float x, y, z;
};

Slot SlotOf(int index, float x, float y, float z, float angle) {
  const float fx = -std::sin(angle), fz = -std::cos(angle);  // forward
  const float rx = -fz, rz = fx;                             // sideways
  const float ahead = kFirstRow + static_cast<float>(index / kColumns) * kSpacing;
  const float side = (static_cast<float>(index % kColumns) - (kColumns - 1) / 2.0f) * kSpacing;
  return {x + fx * ahead + rx * side, y, z + fz * ahead + rz * side};
}

void Report(FILE* status, const std::string& line) {
  std::fprintf(status, "%s\n", line.c_str());
  std::fflush(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::cerr << "usage: world_bench_feeders <port> <keys file> <first> <count> <x> <y> <z> "
                 "<angle> <model name>\n";
    return 2;
  }
  // The status lines go to the bench on the real standard output; any log line of the protocol
  // layer goes nowhere.
  FILE* status = fdopen(::dup(1), "w");
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::close(null);

  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::vector<ClientKey> keys = ReadClientKeys(argv[2]);
  const int first = std::atoi(argv[3]);
  const int count = std::atoi(argv[4]);
  const float x = std::strtof(argv[5], nullptr), y = std::strtof(argv[6], nullptr),
              z = std::strtof(argv[7], nullptr), angle = std::strtof(argv[8], nullptr);
  const std::string model_name = argv[9];
  if (first < 0 || count < 1 || static_cast<size_t>(first + count) > keys.size()) {
    Report(status, "failed: " + std::to_string(keys.size()) + " keys in " + argv[2]);
    return 1;
  }

  std::vector<std::unique_ptr<TestClient>> clients;
  try {
    for (int i = first; i < first + count; ++i) {
      auto client = std::make_unique<TestClient>(port);
      const std::string name = "feeder " + std::to_string(i);
      if (client->Login(keys[static_cast<size_t>(i)],
                        AccountDataBody(name, "", model_name, client->udp_port())) == 0) {
        Report(status, "failed: the login of " + name + " did not complete");
        return 1;
      }
      clients.push_back(std::move(client));
    }
  } catch (const std::exception& e) {
    Report(status, std::string("failed: ") + e.what());
    return 1;
  }

  std::atomic<bool> stop{false};
  std::atomic<int> lost{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < count; ++k) {
    threads.emplace_back([&, k] {
      TestClient& client = *clients[static_cast<size_t>(k)];
      const Slot slot = SlotOf(first + k, x, y, z, angle);
      float phase = static_cast<float>(first + k) * 0.7f;
      while (!stop) {
        const float px = slot.x + kCircleRadius * std::cos(phase);
        const float pz = slot.z + kCircleRadius * std::sin(phase);
        phase += kCircleStep;
        try {
          client.Send(network::CommandHeader::UpdatePosition,
                      network::UpdatePositionBody({static_cast<int16_t>(std::lround(px)),
                                                   static_cast<int16_t>(std::lround(slot.y)),
                                                   static_cast<int16_t>(std::lround(pz)), 0, 0}));
        } catch (const std::exception&) {
          ++lost;
          return;
        }
        // Reads and drops everything for the interval; true when the server closed.
        if (client.WaitClosed(kSendInterval)) {
          ++lost;
          return;
        }
      }
    });
  }
  Report(status, "ready " + std::to_string(count));

  // Until the bench closes our input (or goes away).
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  if (lost > 0) std::cerr << "world_bench_feeders: " << lost << " connections were lost\n";
  return 0;
}
