#pragma once
// How long a relayed text takes from one logged-in test client to another: the tests' and the
// benchmarks' one measure of what a load does to the users beside it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/server/test_client.h"

// The next ReceiveJSON, skipping every other command; nothing when none came in time.
std::optional<Received> NextText(TestClient& client, std::chrono::milliseconds timeout = TestClient::kPatience);
// The text of a ReceiveJSON.
std::string TextOf(const Received& received);

// Milliseconds from the send of each of `count` small texts by `from` to its arrival at `to`,
// one text at a time (`from` takes its own copy too). Fewer when a text did not arrive.
std::vector<double> RelayLatencies(TestClient& from, TestClient& to, int count);
// The value below which the fraction `p` (0 to 1) of the values lie; 0 for none.
double Percentile(std::vector<double> values, double p);
