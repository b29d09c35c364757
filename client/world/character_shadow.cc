#include "client/world/character_shadow.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "client/world/stage.h"
#include "platform/image.h"
#include "platform/model/model_kit.h"
#include "platform/polygon3d.h"
#include "platform/render_state3d.h"

namespace {

// How far the shadow floats above the surface it lies on (model units, not scaled).
constexpr float kLift = 0.5f;
// The most triangles that the kit draws in one call.
constexpr int kMaxTrianglesPerDraw = 8000;

}  // namespace

struct ShadowTexture::Image {
  Image() : handle(platform::LoadImage(std::string(kPath))) {}
  ~Image() {
    if (handle != -1) platform::DeleteImage(handle);
  }
  const int handle;
};

ShadowTexture::ShadowTexture() {
  static std::mutex mutex;
  static std::weak_ptr<const Image> shared;
  std::lock_guard lock(mutex);
  image_ = shared.lock();
  if (!image_) {
    image_ = std::make_shared<const Image>();
    shared = image_;
  }
}

int ShadowTexture::GetHandle() const { return image_->handle; }

int ShadowAlpha(float vertex_y, float feet_y, float full_height) {
  if (!(vertex_y > feet_y - full_height)) return 0;
  const float alpha = (1.0f - std::fabs(vertex_y - feet_y) / full_height) * 128.0f;
  if (!std::isfinite(alpha)) return 0;
  return static_cast<int>(std::clamp(alpha, 0.0f, 128.0f));
}

void DrawCharacterShadow(const Stage& stage, const glm::vec3& centre, float height, float shadow_size,
                         int texture) {
  const float s = stage.GetScale();
  const float full_height = height * s;
  const float radius = shadow_size * s;

  platform::SetLighting(false);
  platform::SetPolygonDepthTest(true);
  platform::SetTextureAddressClamp(true);

  const auto polygons = platform::QueryModelCapsule(
      stage.GetModel().GetHandle(), glm::vec3(centre.x, centre.y + 0.5f * full_height, centre.z),
      glm::vec3(centre.x, centre.y - full_height, centre.z), radius);
  std::vector<platform::Vertex3D> vertices;
  vertices.reserve(polygons.size() * 3);
  for (const platform::CollisionPolygon& polygon : polygons) {
    for (const glm::vec3& p : polygon.vertices) {
      platform::Vertex3D v;
      v.position = p + kLift * polygon.normal;
      v.normal = polygon.normal;
      v.diffuse = platform::ColorValue(255, 255, 255, ShadowAlpha(p.y, centre.y, full_height));
      v.specular = platform::ColorValue(0, 0, 0, 0);
      v.u = (p.x - centre.x) / (2.0f * radius) + 0.5f;
      v.v = (p.z - centre.z) / (2.0f * radius) + 0.5f;
      vertices.push_back(v);
    }
  }
  const int triangles = static_cast<int>(polygons.size());
  for (int first = 0; first < triangles; first += kMaxTrianglesPerDraw) {
    const int count = std::min(kMaxTrianglesPerDraw, triangles - first);
    platform::DrawTexturedTriangles(vertices.data() + first * 3, count, texture, true);
  }

  platform::SetLighting(true);
  platform::SetPolygonDepthTest(false);
}
