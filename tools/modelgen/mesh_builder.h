#pragma once
// Builds model geometry from simple shapes: ellipsoids, tubes, boxes, quads and wedges, each
// bound to one bone, with triangles turned so that their front faces look outwards (clockwise
// seen from the front, as the model files expect).
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "platform/model/model_data.h"

namespace modelgen {

class MeshBuilder {
 public:
  explicit MeshBuilder(platform::ModelData& model) : model_(model) {}

  int AddMaterial(const platform::ModelMaterial& material);
  uint32_t Vertex(const glm::vec3& position, const glm::vec3& normal, const glm::vec2& uv, int bone);
  // A triangle turned so that its front face looks along outward.
  void Triangle(int material, uint32_t a, uint32_t b, uint32_t c, const glm::vec3& outward);

  // Which triangles of a shape to keep, by their centre.
  using Keep = std::function<bool(const glm::vec3& centre)>;

  // An ellipsoid, optionally seen from inside (a sky), optionally only in part. UVs: u around
  // from the back, v from the top; or planar over x and y when planar_uv is set.
  void Ellipsoid(int material, const glm::vec3& centre, const glm::vec3& radii, int bone,
                 int slices = 24, int stacks = 16, bool inward = false, const Keep& keep = {},
                 bool planar_uv = false);
  // A tube from a to b with elliptic ends (radii across the tube: first along the side axis,
  // second along the front axis), closed at the ends when caps is set.
  void Tube(int material, const glm::vec3& a, const glm::vec3& b, const glm::vec2& radius_a,
            const glm::vec2& radius_b, int bone, int slices = 16, bool caps = true);
  // An axis-aligned box; planar UVs of uv_scale per unit; a bottom face only when asked for
  // (boxes standing on something need none).
  void Box(int material, const glm::vec3& lo, const glm::vec3& hi, float uv_scale = 0.25f,
           bool bottom = false);
  // A flat quad (corners in order around it), planar UVs.
  void Quad(int material, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
            const glm::vec3& d, const glm::vec3& outward, float uv_scale = 0.25f);
  // A ramp over x in [x0, x1] rising along +z from (z0, y = base) to (z1, y = top), or along
  // -z when z1 < z0; its slope, its two sides and its high end.
  void RampZ(int material, float x0, float x1, float z0, float z1, float base, float top,
             float uv_scale = 0.25f);
  // The same along x, the ramp rising from x0 to x1 over z in [z0, z1].
  void RampX(int material, float z0, float z1, float x0, float x1, float base, float top,
             float uv_scale = 0.25f);
  // A gable roof over the box [lo, hi] footprint: ridge along x at height top.
  void Roof(int material, const glm::vec3& lo, const glm::vec3& hi, float top, float uv_scale = 0.25f);

  // Writes the triangles into the model's index list, material by material.
  void Finish();

 private:
  glm::vec2 PlanarUv(const glm::vec3& p, const glm::vec3& normal, float scale) const;

  platform::ModelData& model_;
  std::vector<std::vector<uint32_t>> triangles_;
};

}  // namespace modelgen
