#pragma once
// How much longer this build takes than the plain build for the same work: 1 unless the
// environment's QQO_TEST_TIME_SCALE says more (test.sh sets it for the sanitizer build from what
// the sanitizers were measured to cost, and the same figure scales ctest's time limits). Every
// bound a test waits within is scaled by it, so a slower build waits as long for the same thing;
// what a test counts or compares is not.
#include <chrono>
#include <cstdlib>

inline int TestTimeScale() {
  static const int scale = [] {
    const char* text = std::getenv("QQO_TEST_TIME_SCALE");
    const int value = text ? std::atoi(text) : 1;
    return value >= 1 && value <= 100 ? value : 1;
  }();
  return scale;
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> Scaled(std::chrono::duration<Rep, Period> d) {
  return d * TestTimeScale();
}
