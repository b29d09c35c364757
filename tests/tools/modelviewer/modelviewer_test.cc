// The model viewer run as a user runs it (under the virtual display), on the generated
// resources: its pictures must show sky above, the stage floor below, the character in the
// middle of the screen, and a different pose for every blend between stand and run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/texture_decode.h"
#include "tests/support/tied_child.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  bool ok() const { return width > 0; }
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Reads a screenshot with the kit's own image decoder.
Picture ReadPng(const fs::path& path) {
  Picture p;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const platform::DecodedTexture decoded = platform::DecodeTextureImage(file, path.filename().string());
  if (!decoded.texture) return p;
  p.width = decoded.texture->width();
  p.height = decoded.texture->height();
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = decoded.texture->PixelAt(x, y);
      p.rgba.insert(p.rgba.end(), {static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                                   static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    }
  }
  return p;
}

// Mean colour of a rectangle.
struct Mean {
  double r = 0, g = 0, b = 0;
};
Mean MeanOf(const Picture& p, int x0, int y0, int x1, int y1) {
  Mean m;
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      m.r += p.at(x, y)[0];
      m.g += p.at(x, y)[1];
      m.b += p.at(x, y)[2];
      ++n;
    }
  }
  m.r /= n;
  m.g /= n;
  m.b /= n;
  return m;
}

// The pixels where two pictures differ by more than a little, and their bounding box.
struct Difference {
  int count = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Difference Compare(const Picture& a, const Picture& b) {
  Difference d;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      int delta = 0;
      for (int c = 0; c < 3; ++c) delta += std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
      if (delta > 24) {
        ++d.count;
        d.x0 = std::min(d.x0, x);
        d.y0 = std::min(d.y0, y);
        d.x1 = std::max(d.x1, x);
        d.y1 = std::max(d.y1, y);
      }
    }
  }
  return d;
}

class ModelViewer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) return;
    out_ = fs::path(QQO_TEST_OUTPUT_DIR) / "modelviewer";
    fs::remove_all(out_);
    const std::string viewer = QQO_VIEWER, resources = QQO_TEST_RESOURCES, out = out_.string();
    // Tied to this process, and ended at a limit: a viewer that hangs fails every case.
    const TiedRun run =
        RunTied({.argv = {viewer, "--resources", resources, "--out", out}}, kViewerLimit, false);
    if (run.timed_out) {
      std::fprintf(stderr, "the viewer ran past its limit of %d s and was killed\n",
                   static_cast<int>(kViewerLimit.count()));
    }
    exit_code_ = run.ExitCode();
  }
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: viewer test skipped";
    ASSERT_EQ(exit_code_, 0) << "the viewer failed";
  }
  static Picture Shot(const std::string& name) { return ReadPng(out_ / name); }

  static constexpr std::chrono::seconds kViewerLimit{400};
  static inline fs::path out_;
  static inline int exit_code_ = -1;
};

TEST_F(ModelViewer, SkyAboveStageFloorBelow) {
  const Picture empty = Shot("scene_empty.png");
  ASSERT_TRUE(empty.ok());
  ASSERT_EQ(empty.width, 800);
  ASSERT_EQ(empty.height, 600);
  const Mean sky = MeanOf(empty, 0, 0, empty.width, 40);
  EXPECT_GT(sky.b, 150.0);
  EXPECT_GT(sky.b, sky.r + 25.0) << "the top rows are not sky blue";
  const Mean floor = MeanOf(empty, 200, 520, 600, 600);
  EXPECT_GT(floor.r + floor.g + floor.b, 150.0) << "the floor is unlit";
  EXPECT_LT(floor.b, floor.r + 10.0) << "the bottom rows look like sky, not the stone floor";
}

TEST_F(ModelViewer, TheCharacterStandsInTheMiddle) {
  const Picture empty = Shot("scene_empty.png"), standing = Shot("blend_000.png");
  ASSERT_TRUE(empty.ok() && standing.ok());
  const Difference d = Compare(empty, standing);
  ASSERT_GT(d.count, 3000) << "no character drawn";
  // Its silhouette (with its shadow) is a figure upright near the centre, not the whole screen.
  const int cx = (d.x0 + d.x1) / 2, cy = (d.y0 + d.y1) / 2;
  EXPECT_NEAR(cx, 400, 80);
  EXPECT_NEAR(cy, 300, 100);
  EXPECT_GT(d.y1 - d.y0, 150);
  EXPECT_LT(d.y1 - d.y0, 450);
  EXPECT_LT(d.x1 - d.x0, 300);
  EXPECT_GT(d.y1 - d.y0, d.x1 - d.x0) << "the figure is not upright";
}

TEST_F(ModelViewer, EveryBlendAndTimeGivesItsOwnPose) {
  const std::vector<std::string> names = {"blend_000.png", "blend_050.png", "blend_100.png",
                                          "run_late.png"};
  std::vector<Picture> shots;
  for (const std::string& name : names) {
    shots.push_back(Shot(name));
    ASSERT_TRUE(shots.back().ok()) << name;
  }
  for (size_t i = 0; i < shots.size(); ++i) {
    for (size_t j = i + 1; j < shots.size(); ++j) {
      const Difference d = Compare(shots[i], shots[j]);
      EXPECT_GT(d.count, 300) << names[i] << " and " << names[j] << " show the same pose";
      // Only the figure moves: the changes stay around the middle.
      EXPECT_GT(d.x0, 200) << names[i] << " / " << names[j];
      EXPECT_LT(d.x1, 600) << names[i] << " / " << names[j];
    }
  }
}

TEST_F(ModelViewer, ACrowdDrawsManyCharacters) {
  const Picture crowd = Shot("crowd.png");
  ASSERT_TRUE(crowd.ok());
  // Twenty figures in white shirts over stone and grass: many bright, near-white pixels.
  int white = 0;
  for (int y = 150; y < crowd.height; ++y) {
    for (int x = 0; x < crowd.width; ++x) {
      const uint8_t* p = crowd.at(x, y);
      if (p[0] > 225 && p[1] > 225 && p[2] > 225) ++white;
    }
  }
  EXPECT_GT(white, 600);
}

}  // namespace
