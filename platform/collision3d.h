#pragma once
// Collision queries against a model: set up once for the whole model at its current scale,
// rotation and position (in its bind pose), on a grid of the given divisions, then segment and
// capsule queries in world space. Any thread; a model without collision set up hits nothing.
#include <array>
#include <vector>

#include <glm/vec3.hpp>

namespace platform {

struct SegmentHit {
  bool hit = false;
  glm::vec3 position{0.0f};  // the hit nearest the segment's start
  glm::vec3 normal{0.0f};    // unit normal of the polygon hit
};

struct HitPolygon {
  std::array<glm::vec3, 3> vertices{};
  glm::vec3 normal{0.0f};  // unit normal of the front face
};

// 0, or -1 for a dead handle.
int SetupCollision(int model, int div_x, int div_y, int div_z);
int ReleaseCollision(int model);

// The segment from start to end.
SegmentHit CollideSegment(int model, const glm::vec3& start, const glm::vec3& end);
// Every polygon within radius of the axis from a to b, in the model's polygon order; the list
// is the caller's (nothing to release).
std::vector<HitPolygon> CollideCapsule(int model, const glm::vec3& a, const glm::vec3& b,
                                       float radius);

}  // namespace platform
