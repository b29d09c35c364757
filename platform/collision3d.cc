/*
 * Passes collision setup, release and queries on to the model kit and converts its results into
 * this module's plain structs, so callers see no kit types.
 */
#include "platform/collision3d.h"

#include "platform/model/model_kit.h"

namespace platform {

int SetupCollision(int model, int div_x, int div_y, int div_z) {
  return kit::SetupModelCollision(model, div_x, div_y, div_z);
}

int ReleaseCollision(int model) { return kit::TerminateModelCollision(model); }

SegmentHit CollideSegment(int model, const glm::vec3& start, const glm::vec3& end) {
  const kit::LineHit hit = kit::ModelCollisionLine(model, start, end);
  return SegmentHit{hit.hit, hit.position, hit.normal};
}

std::vector<HitPolygon> CollideCapsule(int model, const glm::vec3& a, const glm::vec3& b,
                                       float radius) {
  std::vector<HitPolygon> out;
  // Each kit polygon is copied, so the returned list stands on its own.
  for (const kit::CollisionPolygon& p : kit::ModelCollisionCapsule(model, a, b, radius)) {
    out.push_back(HitPolygon{p.vertices, p.normal});
  }
  return out;
}

}  // namespace platform
