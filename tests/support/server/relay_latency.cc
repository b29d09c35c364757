/*
 * Measures relay time between two test clients. It sends numbered JSON texts one at a time and
 * times each until it arrives at the receiver, then sums up the samples by percentile.
 */
#include "tests/support/server/relay_latency.h"

#include <algorithm>

#include "network/command_header.h"
#include "network/server_command_bodies.h"

using Clock = std::chrono::steady_clock;
using network::CommandHeader;

std::optional<Received> NextText(TestClient& client, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // At least 1 ms, so a deadline reached between the check and the call still gives Next a
    // positive wait. A Next that yields nothing ends the wait at once.
    std::optional<Received> received = client.Next(std::max(left, std::chrono::milliseconds(1)));
    if (!received) return std::nullopt;
    if (received->header == static_cast<int>(CommandHeader::ReceiveJSON)) return received;
  }
  return std::nullopt;
}

std::string TextOf(const Received& received) {
  return network::ReadReceiveJSON(received.body).json;
}

std::vector<double> RelayLatencies(TestClient& from, TestClient& to, int count) {
  std::vector<double> latencies;
  for (int i = 0; i < count; ++i) {
    const std::string text = "{\"n\":" + std::to_string(i) + "}";
    const auto sent = Clock::now();
    from.Send(CommandHeader::SendJSON, text);
    for (;;) {
      const std::optional<Received> received = NextText(to, std::chrono::seconds(30));
      if (!received) return latencies;
      // Each round's text is unique, so a late text from an earlier round is skipped instead of
      // timed.
      if (TextOf(*received) == text) break;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    NextText(from, std::chrono::seconds(30));  // its own copy
  }
  return latencies;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // The index is floor(p times n), clamped: 10 values with p 0.5 take the sixth smallest, and with
  // p 1 the largest.
  const auto at = static_cast<size_t>(p * static_cast<double>(values.size()));
  return values[std::min(at, values.size() - 1)];
}
