#pragma once
// Waiting for something another thread or process makes true.
#include <chrono>
#include <functional>

// How long the tests wait for what should come at once: generous, for a loaded machine (and,
// like every timeout given to WaitUntil, scaled for a slower build).
inline constexpr std::chrono::milliseconds kGenerousWait = std::chrono::seconds(30);

// Waits until `done()` is true, asking every `every` (a few milliseconds; longer for a question
// that costs much, such as a screenshot); false when the time ran out first.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kGenerousWait,
               std::chrono::milliseconds every = std::chrono::milliseconds(5));
