#pragma once
// A real kit window for the tests of one suite: opened once (hidden unless a test needs focus),
// skipped with a message when there is no display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/draw2d.h"
#include "platform/window.h"

namespace platform::testing {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;

class WindowTest : public ::testing::Test {
 protected:
  static void OpenWindow(bool hidden, const std::string& title) {
    if (std::getenv("DISPLAY") == nullptr) return;
    GraphicsMode mode;
    mode.width = kWidth;
    mode.height = kHeight;
    mode.refresh_rate = 0;
    mode.hidden = hidden;
    mode.title = title;
    opened_ = Init(mode) == 0;
  }
  static void SetUpTestSuite() { OpenWindow(true, "kit test"); }
  // Tells the kit that the window gained or lost the keyboard focus, as the window system does.
  static void SendFocusEvent(bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    ProcessMessages();
  }
  static void TearDownTestSuite() {
    if (opened_) End();
    opened_ = false;
  }
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: window tests skipped";
    ASSERT_TRUE(opened_) << "the window did not open";
    SetBlendMode(BlendMode::kNone, 255);
    SetBrightness(255, 255, 255);
    ResetClipRect();
    SetBackgroundColor(0, 0, 0);
    ASSERT_EQ(Clear(), 0);
  }

  // RGBA of one pixel of the back buffer as 0xRRGGBBAA.
  static uint32_t Pixel(int x, int y) {
    std::vector<uint8_t> p = ReadScreenPixels(x, y, 1, 1);
    if (p.size() != 4) return 0;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  static std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
  }
  static std::string OutputDir() { return QQO_TEST_OUTPUT_DIR; }

  static inline bool opened_ = false;
};

}  // namespace platform::testing
