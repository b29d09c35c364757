// Cutting triangles to the unit square of their texture coordinates.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/uv_clip.h"

namespace platform {
namespace {

Vertex3D At(float u, float v, int alpha = 255) {
  Vertex3D vertex;
  vertex.position = glm::vec3(u * 10.0f, 0.0f, v * 10.0f);  // positions follow the coordinates
  vertex.u = u;
  vertex.v = v;
  vertex.diffuse = Color{255, 255, 255, static_cast<uint8_t>(alpha)};
  return vertex;
}

// Twice the area of the triangles in (u, v).
float Area(const std::vector<Vertex3D>& t) {
  float sum = 0.0f;
  for (size_t i = 0; i + 2 < t.size(); i += 3) {
    sum += std::abs((t[i + 1].u - t[i].u) * (t[i + 2].v - t[i].v) -
                    (t[i + 2].u - t[i].u) * (t[i + 1].v - t[i].v));
  }
  return sum;
}

TEST(UvClip, KeepsWhatLiesInsideDropsWhatLiesOutsideAndCutsTheRest) {
  struct Case {
    Vertex3D a, b, c;
    float area;  // twice the area inside the square
  } cases[] = {
      {At(0.1f, 0.1f), At(0.9f, 0.1f), At(0.1f, 0.9f), 0.64f},   // inside: unchanged
      {At(1.5f, 0.1f), At(2.0f, 0.5f), At(1.5f, 0.9f), 0.0f},    // beside: gone
      {At(-1.0f, 0.0f), At(1.0f, 0.0f), At(-1.0f, 1.0f), 0.5f},  // over the left edge
      {At(-10.0f, -10.0f), At(10.0f, -10.0f), At(0.0f, 10.0f), 2.0f},  // covers the square
  };
  for (const Case& c : cases) {
    const Vertex3D tri[3] = {c.a, c.b, c.c};
    std::vector<Vertex3D> out;
    ClipTrianglesToUnitUv(tri, 1, out);
    EXPECT_EQ(out.size() % 3, 0u);
    EXPECT_NEAR(Area(out), c.area, 1e-4f);
    for (const Vertex3D& v : out) {
      EXPECT_GE(v.u, -1e-5f);
      EXPECT_LE(v.u, 1.0f + 1e-5f);
      EXPECT_GE(v.v, -1e-5f);
      EXPECT_LE(v.v, 1.0f + 1e-5f);
      // Positions and the other attributes move with the coordinates.
      EXPECT_NEAR(v.position.x, v.u * 10.0f, 1e-3f);
      EXPECT_NEAR(v.position.z, v.v * 10.0f, 1e-3f);
    }
  }
}

TEST(UvClip, CutCornersTakeTheColourBetweenTheirEnds) {
  // Alpha 0 at u = -1, 200 at u = 1: the cut at u = 0 lies half way.
  const Vertex3D tri[3] = {At(-1.0f, 0.0f, 0), At(1.0f, 0.0f, 200), At(1.0f, 1.0f, 200)};
  std::vector<Vertex3D> out;
  ClipTrianglesToUnitUv(tri, 1, out);
  ASSERT_FALSE(out.empty());
  bool found = false;
  for (const Vertex3D& v : out) {
    if (std::abs(v.u) < 1e-5f && std::abs(v.v) < 1e-5f) {
      found = true;
      EXPECT_EQ(v.diffuse.a, 100);
    }
  }
  EXPECT_TRUE(found) << "no corner where the cut meets the lower edge";
}

}  // namespace
}  // namespace platform
