#pragma once
// Skins of single colours for the tests that draw the name tips, balloons and the mini map:
// each piece of a sheet is one flat colour of its own, so a pixel tells which piece (and so
// which part of the drawing) lies there. They replace the run tree's skins in the world test
// tree of this process, before anything loads them.
#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include "tests/support/platform/window_fixture.h"

namespace worldtest {

// The name tip's pieces t0 to t3 (12 x 12, row by row).
inline const std::array<glm::ivec3, 4> kTipColours = {
    glm::ivec3(255, 0, 0), glm::ivec3(0, 255, 0), glm::ivec3(0, 0, 255), glm::ivec3(255, 255, 0)};
// The balloon's pieces p0 to p8 (24 x 24, row by row).
inline const std::array<glm::ivec3, 9> kBalloonColours = {
    glm::ivec3(200, 0, 0),   glm::ivec3(0, 200, 0),    glm::ivec3(0, 0, 200),
    glm::ivec3(200, 200, 0), glm::ivec3(0, 200, 200),  glm::ivec3(200, 0, 200),
    glm::ivec3(100, 100, 100), glm::ivec3(250, 150, 50), glm::ivec3(50, 150, 250)};
// The mini map's board (all four pieces): black, so that its additive drawing changes nothing.
inline const glm::ivec3 kBoardColour(0, 0, 0);

// Makes the world test tree (Tree()) the working folder and writes the skins into it. False
// when a file could not be written.
bool WriteOverlaySkins();

// A window test of the overlays: the skins are written once for the suite, and every test finds
// the shared font registered.
class OverlayWindowTest : public platform::testing::WindowTest {
 protected:
  static void SetUpTestSuite() {
    skins_written_ = WriteOverlaySkins();
    WindowTest::SetUpTestSuite();
  }
  void SetUp() override;
  // The colour of one pixel of the back buffer.
  static glm::ivec3 At(int x, int y) {
    const uint32_t p = Pixel(x, y);
    return glm::ivec3(p >> 24, (p >> 16) & 255, (p >> 8) & 255);
  }

 private:
  static inline bool skins_written_ = false;
};

}  // namespace worldtest
