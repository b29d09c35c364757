#pragma once
// Collision against a model's triangles, set up once at the model's current transform (scale,
// rotation, position) and answered in that space: a two-sided segment query that gives the hit
// nearest the start, and a capsule query that gives every triangle within the radius of the
// capsule's axis, with its vertices and unit normal, in ascending triangle order. A uniform
// grid over the triangles' bounds keeps both queries local, so a large stage stays fast.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "platform/model/model_data.h"

namespace platform {

struct CollisionPolygon {
  int index = -1;     // triangle number in the mesh (its order in the model's index list)
  int material = -1;  // material of the triangle, -1 when none covers it
  std::array<glm::vec3, 3> vertices{};
  glm::vec3 normal{0.0f};  // unit normal of the front face (clockwise vertices seen from it)
};

struct LineHit {
  bool hit = false;
  glm::vec3 position{0.0f};  // the hit nearest the start
  glm::vec3 normal{0.0f};
  int polygon = -1;
  float fraction = 0.0f;  // where along the segment, 0 at the start, 1 at the end
};

class CollisionMesh {
 public:
  CollisionMesh() = default;
  // The triangles in space, and how many grid cells to divide their bounds into along x, y, z
  // (each clamped to 1 … 256; a flat extent gets one cell; fewer cells when the grid would
  // grow too large). Triangles with no area or non-finite corners take part in no query.
  CollisionMesh(std::vector<CollisionPolygon> polygons, glm::ivec3 divisions);
  // The model's triangles in its bind pose, moved by transform.
  static CollisionMesh FromModel(const ModelData& model, const glm::mat4& transform,
                                 glm::ivec3 divisions);

  // Non-finite input and a segment of length 0 hit nothing.
  LineHit Line(const glm::vec3& start, const glm::vec3& end) const;
  // Every triangle whose distance to the segment from a to b is at most radius.
  std::vector<CollisionPolygon> Capsule(const glm::vec3& a, const glm::vec3& b, float radius) const;

  size_t polygon_count() const { return polygons_.size(); }
  glm::ivec3 divisions() const { return divisions_; }
  glm::vec3 bounds_min() const { return origin_; }
  glm::vec3 bounds_max() const { return origin_ + cell_size_ * glm::vec3(divisions_); }

 private:
  glm::ivec3 CellOf(const glm::vec3& p) const;
  // Calls visit for every polygon listed in a cell of the box, each polygon once.
  template <class Visit>
  void ForEachInBox(const glm::ivec3& lo, const glm::ivec3& hi, Visit&& visit) const;

  std::vector<CollisionPolygon> polygons_;
  std::vector<uint8_t> usable_;
  glm::ivec3 divisions_{1, 1, 1};
  glm::vec3 origin_{0.0f};
  glm::vec3 cell_size_{1.0f};
  std::vector<uint32_t> cell_start_;  // per cell, its first entry in cell_items_ (and one more)
  std::vector<uint32_t> cell_items_;
};

}  // namespace platform
