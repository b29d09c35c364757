// Models, outlines, skinning and free triangles drawn into a real window: what shows where,
// checked pixel by pixel against the camera's own world-to-screen conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <glm/geometric.hpp>

#include "platform/draw2d.h"
#include "platform/image.h"
#include "platform/model/camera.h"
#include "platform/model/model_kit.h"
#include "platform/model_draw.h"
#include "platform/model_gpu.h"
#include "platform/polygon3d.h"
#include "platform/render_state3d.h"
#include "platform/texture.h"
#include "tests/support/platform/window_fixture.h"
#include "tests/support/wait_until.h"
#include "tests/platform/render/render_test_models.h"

namespace platform::testing {
namespace {

using rendertest::Bytes;
using rendertest::Files;

const glm::vec3 kRed(1.0f, 0.0f, 0.0f);
const glm::vec3 kGreen(0.0f, 1.0f, 0.0f);
const glm::vec3 kBlue(0.0f, 0.0f, 1.0f);
const glm::vec3 kWhite(1.0f);

class ModelDrawTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetCameraPerspective(1.0471976f);
    SetCameraClipDistances(1.0f, 1000.0f);
    LookFrom(glm::vec3(0.0f, 0.0f, -50.0f));
    SetCameraScreenSize(kWidth, kHeight);
    SetLighting(false);  // exact colours: the material's diffuse colour as it is
  }
  void TearDown() override {
    for (int model : models_) DeleteModel(model);
    SetLighting(true);
    SetPolygonDepthTest(false);
    SetPolygonDepthWrite(false);
    SetTextureAddressClamp(false);
  }

  static void LookFrom(const glm::vec3& eye) { SetCameraEyeAndTarget(eye, glm::vec3(0.0f)); }

  // Loads a model for the test (released at its end); fails the test when it does not load.
  int Keep(int model) {
    EXPECT_NE(model, -1) << GetLastModelError();
    if (model != -1) models_.push_back(model);
    return model;
  }
  int LoadBox(const platform::ModelData& data, Files* files = nullptr) {
    images_.push_back(rendertest::Pmd(data));
    return Keep(rendertest::Load(images_.back(), files));
  }
  // Waits (a bounded time) until the model can be drawn with its textures.
  static bool WaitReady(int model) {
    return WaitUntil([model] { return !IsModelLoading(model) && IsModelReadyToDraw(model); });
  }

  static glm::ivec3 Rgb(int x, int y) {
    const uint32_t p = Pixel(x, y);
    return glm::ivec3(p >> 24, (p >> 16) & 255, (p >> 8) & 255);
  }
  static glm::ivec3 Rgb(const glm::vec3& screen) {
    return Rgb(static_cast<int>(screen.x), static_cast<int>(screen.y));
  }
  static glm::ivec3 Bytes3(const glm::vec3& c) { return glm::ivec3(glm::round(c * 255.0f)); }
  static bool Near(const glm::ivec3& a, const glm::ivec3& b, int tolerance = 3) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.z - b.z) <= tolerance;
  }
  static std::string Show(const glm::ivec3& c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
  }

  std::vector<int> models_;
  std::vector<Bytes> images_;
};

TEST_F(ModelDrawTest, TheNearerSurfaceWinsWhateverTheDrawingOrder) {
  const int front = LoadBox(rendertest::BoxModel(kRed, kRed, 5.0f));
  const int back = LoadBox(rendertest::BoxModel(kGreen, kGreen, 12.0f, glm::vec3(0, 0, 30)));
  const glm::vec3 centre = ConvertWorldToScreen(glm::vec3(0.0f, 0.0f, -5.0f));
  const glm::vec3 beside = ConvertWorldToScreen(glm::vec3(9.0f, 0.0f, 18.0f));
  for (const bool front_first : {true, false}) {
    ASSERT_EQ(Clear(), 0);
    if (front_first) {
      ASSERT_EQ(DrawModel(front), 0);
      ASSERT_EQ(DrawModel(back), 0);
    } else {
      ASSERT_EQ(DrawModel(back), 0);
      ASSERT_EQ(DrawModel(front), 0);
    }
    EXPECT_TRUE(Near(Rgb(centre), Bytes3(kRed))) << Show(Rgb(centre)) << " front first " << front_first;
    EXPECT_TRUE(Near(Rgb(beside), Bytes3(kGreen))) << Show(Rgb(beside));
  }
  // The depth buffer goes with Clear: the far box alone shows where the near one stood.
  ASSERT_EQ(Clear(), 0);
  ASSERT_EQ(DrawModel(back), 0);
  EXPECT_TRUE(Near(Rgb(centre), Bytes3(kGreen))) << Show(Rgb(centre));
}

TEST_F(ModelDrawTest, ModelsLandWhereWorldToScreenPutsThemInALeftHandedWorld) {
  const int box = LoadBox(rendertest::BoxModel(kBlue, kBlue, 1.5f));
  const glm::vec3 place(12.0f, 7.0f, 0.0f);
  ASSERT_EQ(SetModelPosition(box, place), 0);
  ASSERT_EQ(DrawModel(box), 0);
  const glm::vec3 at = ConvertWorldToScreen(place + glm::vec3(0.0f, 0.0f, -1.5f));
  EXPECT_GT(at.z, 0.0f);
  EXPECT_LT(at.z, 1.0f);
  // Looking along +z, +x is to the right and +y up.
  EXPECT_GT(at.x, kWidth / 2 + 20);
  EXPECT_LT(at.y, kHeight / 2 - 10);
  EXPECT_TRUE(Near(Rgb(at), Bytes3(kBlue))) << Show(Rgb(at)) << " at " << at.x << ", " << at.y;
  // The mirror place on the left stays empty.
  EXPECT_TRUE(Near(Rgb(static_cast<int>(kWidth - at.x), static_cast<int>(at.y)), glm::ivec3(0)));
  // A point behind the eye converts to a depth outside the view volume.
  const float behind = ConvertWorldToScreen(glm::vec3(0.0f, 0.0f, -80.0f)).z;
  EXPECT_FALSE(behind > 0.0f && behind < 1.0f) << behind;
}

TEST_F(ModelDrawTest, AModelReachingIntoTheViewFromOutsideStillShows) {
  // Its centre lies beyond the right edge of the view; its left part inside.
  const int box = LoadBox(rendertest::BoxModel(kGreen, kGreen, 10.0f));
  ASSERT_EQ(SetModelPosition(box, glm::vec3(45.0f, 0.0f, 0.0f)), 0);
  EXPECT_GT(ConvertWorldToScreen(glm::vec3(45.0f, 0.0f, -10.0f)).x, kWidth);
  ASSERT_EQ(DrawModel(box), 0);
  EXPECT_TRUE(Near(Rgb(kWidth - 3, kHeight / 2), Bytes3(kGreen))) << Show(Rgb(kWidth - 3, kHeight / 2));
  // Behind the eye it is skipped without failing.
  ASSERT_EQ(Clear(), 0);
  ASSERT_EQ(SetModelPosition(box, glm::vec3(0.0f, 0.0f, -120.0f)), 0);
  EXPECT_EQ(DrawModel(box), 0);
  EXPECT_TRUE(Near(Rgb(kWidth / 2, kHeight / 2), glm::ivec3(0)));
}

TEST_F(ModelDrawTest, AModelTurnedByYawFacesMinusSinMinusCos) {
  // The front face (towards -z in the model) is red, the rest blue.
  const int box = LoadBox(rendertest::BoxModel(kBlue, kRed, 5.0f));
  const float yaw = 1.5707964f;
  ASSERT_EQ(SetModelRotation(box, glm::vec3(0.0f, yaw, 0.0f)), 0);
  const glm::vec3 facing(-std::sin(yaw), 0.0f, -std::cos(yaw));  // (-1, 0, 0)
  struct Case {
    glm::vec3 eye;
    glm::vec3 colour;
  } cases[] = {{facing * 50.0f, kRed}, {-facing * 50.0f, kBlue}, {glm::vec3(0, 0, -50), kBlue}};
  for (const Case& c : cases) {
    ASSERT_EQ(Clear(), 0);
    LookFrom(c.eye);
    ASSERT_EQ(DrawModel(box), 0);
    EXPECT_TRUE(Near(Rgb(kWidth / 2, kHeight / 2), Bytes3(c.colour)))
        << Show(Rgb(kWidth / 2, kHeight / 2)) << " seen from " << c.eye.x << ", " << c.eye.z;
  }
}

TEST_F(ModelDrawTest, OutlinesFollowEachMaterialsWidthPerInstance) {
  const int ball = LoadBox(rendertest::OutlinedBallModel(kWhite, 5.0f));
  const int copy = Keep(DuplicateModel(ball));
  const int materials = GetMaterialCount(ball);
  ASSERT_GT(materials, 0);
  // Along the row through the centre, rightwards: the white ball, then the black outline, then
  // the grey background. The width of the black run is the outline's width in pixels.
  auto outline_pixels = [&](int model) {
    SetBackgroundColor(128, 128, 128);
    EXPECT_EQ(Clear(), 0);
    EXPECT_EQ(DrawModel(model), 0);
    int x = kWidth / 2;
    while (x < kWidth && Rgb(x, kHeight / 2).x > 200) ++x;
    int run = 0;
    while (x + run < kWidth && Rgb(x + run, kHeight / 2).x < 100) ++run;
    EXPECT_TRUE(Near(Rgb(x + run + 1, kHeight / 2), glm::ivec3(128), 40)) << "beyond the outline";
    return run;
  };
  auto set_widths = [&](int model, float width, float dot_width) {
    for (int m = 0; m < materials; ++m) {
      ASSERT_EQ(SetMaterialOutlineWidth(model, m, width), 0);
      ASSERT_EQ(SetMaterialOutlineDotWidth(model, m, dot_width), 0);
    }
  };
  // The standard width is a fraction of a pixel here: the dot width of one pixel holds.
  const int standard = outline_pixels(ball);
  EXPECT_GE(standard, 1);
  EXPECT_LE(standard, 2);
  set_widths(ball, 1.0f, 4.0f);
  const int dotted = outline_pixels(ball);
  EXPECT_GE(dotted, 3);
  EXPECT_LE(dotted, 5);
  // Forty times the standard width: the hull 1.6 model units out, about 7 pixels here.
  set_widths(ball, 40.0f, 0.0f);
  const int wide = outline_pixels(ball);
  SaveScreenPng(OutputDir() + "/outline_wide.png", 0, 0, kWidth, kHeight);
  EXPECT_GE(wide, 5);
  EXPECT_LE(wide, 9);
  // The duplicate keeps the widths it was made with, and none at all draws no outline.
  EXPECT_EQ(outline_pixels(copy), standard);
  set_widths(copy, 0.0f, 0.0f);
  EXPECT_EQ(outline_pixels(copy), 0);
  EXPECT_EQ(outline_pixels(ball), wide);
}

TEST_F(ModelDrawTest, BlendRatesMoveTheSkinnedModelAndTheRestGoesToTheBindPose) {
  Files files;
  files.motions = {rendertest::ArmMotion(glm::vec3(0.0f, 12.0f, 0.0f))};
  const int arm = LoadBox(rendertest::ArmBoxModel(kGreen), &files);
  ASSERT_EQ(GetMotionCount(arm), 1);
  const int attachment = AttachMotion(arm, 0);
  ASSERT_NE(attachment, -1);
  EXPECT_FLOAT_EQ(GetAttachedMotionLength(arm, attachment), 30.0f);
  ASSERT_EQ(SetAttachedMotionTime(arm, attachment, 30.0f), 0);
  // Where the box's front centre shows for a lift of h.
  auto shown_at = [](float h) { return ConvertWorldToScreen(glm::vec3(0.0f, h, -2.0f)); };
  struct Case {
    float rate;
    float lift;
  } cases[] = {{1.0f, 12.0f}, {0.5f, 6.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetAttachedMotionRate(arm, attachment, c.rate), 0);
    ASSERT_EQ(Clear(), 0);
    ASSERT_EQ(DrawModel(arm), 0);
    for (const Case& other : cases) {
      const glm::ivec3 seen = Rgb(shown_at(other.lift));
      if (other.lift == c.lift) {
        EXPECT_TRUE(Near(seen, Bytes3(kGreen))) << "rate " << c.rate << ": " << Show(seen);
      } else {
        EXPECT_TRUE(Near(seen, glm::ivec3(0))) << "rate " << c.rate << " lift " << other.lift;
      }
    }
  }
  // Half way through the motion at full rate: half the lift; detached: the bind pose.
  ASSERT_EQ(SetAttachedMotionRate(arm, attachment, 1.0f), 0);
  ASSERT_EQ(SetAttachedMotionTime(arm, attachment, 15.0f), 0);
  ASSERT_EQ(Clear(), 0);
  ASSERT_EQ(DrawModel(arm), 0);
  EXPECT_TRUE(Near(Rgb(shown_at(6.0f)), Bytes3(kGreen)));
  ASSERT_EQ(DetachMotion(arm, attachment), 0);
  ASSERT_EQ(Clear(), 0);
  ASSERT_EQ(DrawModel(arm), 0);
  EXPECT_TRUE(Near(Rgb(shown_at(0.0f)), Bytes3(kGreen)));
  EXPECT_TRUE(Near(Rgb(shown_at(6.0f)), glm::ivec3(0)));
}

TEST_F(ModelDrawTest, TexturesArriveFromTheDecoderAndDuplicatesShareTheGpuModel) {
  Files files;
  files.named[L"paint.tga"] = rendertest::SolidTga(200, 40, 160);
  const int box = LoadBox(rendertest::TexturedBoxModel(), &files);
  ASSERT_TRUE(WaitReady(box));
  ModelGpuCache& cache = ModelGpuCache::Instance();
  ASSERT_EQ(DrawModel(box), 0);
  const size_t entries = cache.EntryCount();
  EXPECT_TRUE(Near(Rgb(kWidth / 2, kHeight / 2), glm::ivec3(200, 40, 160)))
      << Show(Rgb(kWidth / 2, kHeight / 2));
  const int copy = DuplicateModel(box);
  ASSERT_NE(copy, -1);
  EXPECT_TRUE(IsModelReadyToDraw(copy));  // the same data: decoded already
  ASSERT_EQ(Clear(), 0);
  ASSERT_EQ(DrawModel(copy), 0);
  EXPECT_EQ(cache.EntryCount(), entries);
  EXPECT_TRUE(Near(Rgb(kWidth / 2, kHeight / 2), glm::ivec3(200, 40, 160)));
  // Releasing every handle of the model lets its drawing data go.
  ASSERT_EQ(DeleteModel(copy), 0);
  EXPECT_EQ(cache.EntryCount(), entries);
  for (int& model : models_) {
    if (model == box) {
      ASSERT_EQ(DeleteModel(box), 0);
      model = -1;
    }
  }
  EXPECT_EQ(cache.EntryCount(), entries - 1);
  EXPECT_EQ(DrawModel(box), -1);
}

// A model's pixels go once they are uploaded; a new context (whose GL holds none of them) gets
// them decoded again from the model's file, and the model is drawn in its colour again.
TEST_F(ModelDrawTest, TexturePixelsGoAfterUploadAndComeBackForANewContext) {
  Files files;
  files.named[L"paint.tga"] = rendertest::SolidTga(30, 170, 220);
  const int box = LoadBox(rendertest::TexturedBoxModel(), &files);
  ASSERT_TRUE(WaitReady(box));
  ModelGpuCache& cache = ModelGpuCache::Instance();
  const auto data = GetModelData(box);
  EXPECT_GT(cache.HeldPixelBytes(data), 0u);  // decoded, not uploaded yet
  ASSERT_EQ(DrawModel(box), 0);
  EXPECT_TRUE(Near(Rgb(kWidth / 2, kHeight / 2), glm::ivec3(30, 170, 220)));
  EXPECT_EQ(cache.HeldPixelBytes(data), 0u);

  Texture::NewContextGeneration();
  // The frame after it draws without the texture while the file is decoded again.
  ASSERT_EQ(Clear(), 0);
  const int first = DrawModel(box);
  EXPECT_TRUE(first == 0 || first == -1);
  ASSERT_TRUE(WaitReady(box));
  ASSERT_EQ(Clear(), 0);
  ASSERT_EQ(DrawModel(box), 0);
  EXPECT_TRUE(Near(Rgb(kWidth / 2, kHeight / 2), glm::ivec3(30, 170, 220)))
      << Show(Rgb(kWidth / 2, kHeight / 2));
  EXPECT_EQ(cache.HeldPixelBytes(data), 0u);
}

TEST_F(ModelDrawTest, BackgroundLoadsDrawNothingUntilLoadedThenDrawFully) {
  images_.push_back(rendertest::Pmd(rendertest::BoxModel(kRed, kRed, 5.0f)));
  SetBackgroundModelLoading(true);
  const int box = Keep(rendertest::Load(images_.back()));
  SetBackgroundModelLoading(false);
  // Whatever the loader's progress, a draw never fails the frame.
  const int first = DrawModel(box);
  EXPECT_TRUE(first == 0 || first == -1);
  ASSERT_TRUE(WaitReady(box));
  ASSERT_EQ(Clear(), 0);
  ASSERT_EQ(DrawModel(box), 0);
  EXPECT_TRUE(Near(Rgb(kWidth / 2, kHeight / 2), Bytes3(kRed)));
}

TEST_F(ModelDrawTest, DeadHandlesAndUnreadableFilesDrawNothingAndLeave2DWorking) {
  const Bytes mv1 = {'M', 'V', '1', '1', 0, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(rendertest::Load(mv1), -1);
  EXPECT_FALSE(GetLastModelError().empty());
  EXPECT_EQ(DrawModel(-1), -1);
  EXPECT_EQ(DrawModel(123456), -1);
  EXPECT_FALSE(IsModelReadyToDraw(-1));
  // A 3D pass leaves what 2D drawing relies on: a rectangle after a model still shows.
  const int box = LoadBox(rendertest::BoxModel(kRed, kRed, 5.0f));
  ASSERT_EQ(DrawModel(box), 0);
  DrawRectangle(10, 10, 30, 30, platform::Rgb(0, 0, 255), true);
  EXPECT_EQ(Hex(Pixel(20, 20)), "0000ffff");
}

TEST_F(ModelDrawTest, TexturedTrianglesBlendByAlphaAndObeyTheDepthFlag) {
  // A quad in the plane z = 10, half of it behind a box that ends at z = -5.
  std::vector<uint8_t> rgba = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  const int image = CreateImageFromPixels(2, 2, rgba);
  ASSERT_GT(image, 0);
  auto vertex = [](float x, float y, int alpha) {
    Vertex3D v;
    v.position = glm::vec3(x, y, 10.0f);
    v.normal = glm::vec3(0.0f, 0.0f, -1.0f);
    v.diffuse = ColorValue(255, 255, 255, alpha);
    v.u = x > 0 ? 1.0f : 0.0f;
    v.v = y > 0 ? 0.0f : 1.0f;
    return v;
  };
  auto quad = [&](int alpha) {
    return std::vector<Vertex3D>{vertex(-20, -20, alpha), vertex(-20, 20, alpha),
                                 vertex(20, 20, alpha),   vertex(-20, -20, alpha),
                                 vertex(20, 20, alpha),   vertex(20, -20, alpha)};
  };
  const glm::vec3 open = ConvertWorldToScreen(glm::vec3(15.0f, 15.0f, 10.0f));
  // Half opacity over black gives half the texture's blue.
  ASSERT_EQ(DrawTexturedTriangles(quad(128).data(), 2, image, true), 0);
  EXPECT_TRUE(Near(Rgb(open), glm::ivec3(0, 0, 128), 4)) << Show(Rgb(open));
  // With the depth test on, the box in front hides the quad; with it off the quad covers it.
  const int box = LoadBox(rendertest::BoxModel(kRed, kRed, 5.0f));
  const glm::vec3 hidden = ConvertWorldToScreen(glm::vec3(0.0f, 0.0f, -5.0f));
  for (const bool depth : {true, false}) {
    ASSERT_EQ(Clear(), 0);
    ASSERT_EQ(DrawModel(box), 0);
    SetPolygonDepthTest(depth);
    ASSERT_EQ(DrawTexturedTriangles(quad(255).data(), 2, image, true), 0);
    EXPECT_TRUE(Near(Rgb(hidden), depth ? Bytes3(kRed) : glm::ivec3(0, 0, 255)))
        << Show(Rgb(hidden)) << " depth test " << depth;
    EXPECT_TRUE(Near(Rgb(open), glm::ivec3(0, 0, 255)));
  }
  EXPECT_EQ(DrawTexturedTriangles(quad(255).data(), 0, image, true), -1);
  DeleteImage(image);
}

TEST_F(ModelDrawTest, ADecalOnAHugeTriangleShowsOnlyWithinItsTexture) {
  // A 4 x 4 image: a transparent border around a red middle, clamped at its edge.
  std::vector<uint8_t> rgba(4 * 4 * 4, 0);
  for (int y = 1; y < 3; ++y) {
    for (int x = 1; x < 3; ++x) {
      uint8_t* p = &rgba[(y * 4 + x) * 4];
      p[0] = 255;
      p[3] = 255;
    }
  }
  const int image = CreateImageFromPixels(4, 4, rgba);
  ASSERT_GT(image, 0);
  // One triangle far larger than the view; the image spans x, y in -4 ... 4 at z = 0.
  auto vertex = [](float x, float y) {
    Vertex3D v;
    v.position = glm::vec3(x, y, 0.0f);
    v.diffuse = ColorValue(255, 255, 255, 255);
    v.u = (x + 4.0f) / 8.0f;
    v.v = (4.0f - y) / 8.0f;
    return v;
  };
  const Vertex3D triangle[3] = {vertex(-500, -500), vertex(0, 500), vertex(500, -500)};
  SetTextureAddressClamp(true);
  ASSERT_EQ(DrawTexturedTriangles(triangle, 1, image, true), 0);
  EXPECT_TRUE(Near(Rgb(kWidth / 2, kHeight / 2), glm::ivec3(255, 0, 0), 8)) << Show(Rgb(kWidth / 2, kHeight / 2));
  const glm::vec3 outside = ConvertWorldToScreen(glm::vec3(10.0f, 5.0f, 0.0f));
  EXPECT_TRUE(Near(Rgb(outside), glm::ivec3(0))) << Show(Rgb(outside));
  DeleteImage(image);
}

}  // namespace
}  // namespace platform::testing
