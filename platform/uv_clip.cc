#include "platform/uv_clip.h"

#include <array>
#include <cmath>

#include <glm/common.hpp>

namespace platform {
namespace {

uint8_t Mix(uint8_t a, uint8_t b, float t) {
  return static_cast<uint8_t>(std::lround(a + (b - a) * t));
}

Color Mix(const Color& a, const Color& b, float t) {
  return Color{Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), Mix(a.a, b.a, t)};
}

Vertex3D Mix(const Vertex3D& a, const Vertex3D& b, float t) {
  Vertex3D v;
  v.position = glm::mix(a.position, b.position, t);
  v.normal = glm::mix(a.normal, b.normal, t);
  v.diffuse = Mix(a.diffuse, b.diffuse, t);
  v.specular = Mix(a.specular, b.specular, t);
  v.u = a.u + (b.u - a.u) * t;
  v.v = a.v + (b.v - a.v) * t;
  return v;
}

// The four edges of the square as signed distances (inside >= 0).
float Distance(const Vertex3D& v, int edge) {
  switch (edge) {
    case 0: return v.u;
    case 1: return 1.0f - v.u;
    case 2: return v.v;
    default: return 1.0f - v.v;
  }
}

}  // namespace

void ClipTrianglesToUnitUv(const Vertex3D* vertices, int triangle_count, std::vector<Vertex3D>& out) {
  // A triangle cut by four lines has at most seven corners.
  std::array<Vertex3D, 8> polygon, next;
  for (int t = 0; t < triangle_count; ++t) {
    const Vertex3D* tri = vertices + 3 * t;
    int count = 3;
    for (int k = 0; k < 3; ++k) polygon[k] = tri[k];
    for (int edge = 0; edge < 4 && count > 0; ++edge) {
      int made = 0;
      for (int i = 0; i < count; ++i) {
        const Vertex3D& a = polygon[i];
        const Vertex3D& b = polygon[(i + 1) % count];
        const float da = Distance(a, edge), db = Distance(b, edge);
        if (da >= 0.0f) next[made++] = a;
        if ((da >= 0.0f) != (db >= 0.0f)) next[made++] = Mix(a, b, da / (da - db));
      }
      count = made;
      polygon.swap(next);
    }
    for (int i = 1; i + 1 < count; ++i) {
      out.push_back(polygon[0]);
      out.push_back(polygon[i]);
      out.push_back(polygon[i + 1]);
    }
  }
}

}  // namespace platform
