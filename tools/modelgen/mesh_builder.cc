/*
 * Turns simple shapes into the vertices and per-material triangle lists of a model it holds by
 * reference. Every shape method appends its vertices to the model at once through Vertex, which
 * makes the normal unit length and binds the vertex wholly to one bone. It then passes each
 * triangle to Triangle, which orders the corners so the face looks along a given outward direction
 * and files it under its material. Triangles stay apart per material until Finish joins them into
 * the model's index list. AddMaterial must therefore come before any shape that uses its index,
 * and Finish after the last shape.
 */
#include "tools/modelgen/mesh_builder.h"

#include <cmath>

#include <glm/geometric.hpp>

namespace modelgen {
namespace {
constexpr float kPi = 3.14159265358979f;
}

// The returned index is also the index of the empty triangle list added here, so materials and
// triangles_ grow in step.
int MeshBuilder::AddMaterial(const platform::ModelMaterial& material) {
  model_.materials.push_back(material);
  triangles_.emplace_back();
  return static_cast<int>(model_.materials.size() - 1);
}

// A zero-length normal falls back to +y instead of dividing by zero; the whole weight goes to the
// one given bone. Returns the new vertex's index.
uint32_t MeshBuilder::Vertex(const glm::vec3& position, const glm::vec3& normal,
                             const glm::vec2& uv, int bone) {
  platform::ModelVertex v;
  v.position = position;
  const float len = glm::length(normal);
  v.normal = len > 0.0f ? normal / len : glm::vec3(0.0f, 1.0f, 0.0f);
  v.uv = uv;
  v.bones = {static_cast<uint16_t>(bone), 0, 0, 0};
  v.weights = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
  model_.vertices.push_back(v);
  return static_cast<uint32_t>(model_.vertices.size() - 1);
}

// The face normal comes from the corner order as (b - a) x (c - a), and a triangle whose normal
// has zero length is dropped. For example, a = (0,0,0), b = (1,0,0), c = (0,1,0) gives n =
// (0,0,1); with outward (0,0,-1) the dot is -1, so it is stored as a, c, b. material must be an
// index returned by AddMaterial.
void MeshBuilder::Triangle(int material, uint32_t a, uint32_t b, uint32_t c,
                           const glm::vec3& outward) {
  const glm::vec3& pa = model_.vertices[a].position;
  const glm::vec3 n = glm::cross(model_.vertices[b].position - pa, model_.vertices[c].position - pa);
  if (glm::length(n) == 0.0f) return;
  auto& list = triangles_[material];
  if (glm::dot(n, outward) >= 0.0f) {
    list.insert(list.end(), {a, b, c});
  } else {
    list.insert(list.end(), {a, c, b});
  }
}

void MeshBuilder::Ellipsoid(int material, const glm::vec3& centre, const glm::vec3& radii,
                            int bone, int slices, int stacks, bool inward, const Keep& keep,
                            bool planar_uv) {
  const uint32_t first = static_cast<uint32_t>(model_.vertices.size());
  // Builds a grid of (stacks + 1) x (slices + 1) vertices. Column slices repeats column 0's
  // position with u = 1, so the texture wraps once. Each pole row repeats one point, so the pole
  // triangles have zero area and Triangle drops them.
  for (int i = 0; i <= stacks; ++i) {
    const float theta = kPi * i / stacks;  // from the top
    for (int j = 0; j <= slices; ++j) {
      const float phi = 2.0f * kPi * j / slices;  // from the back (+z), around
      const glm::vec3 unit(std::sin(theta) * std::sin(phi), std::cos(theta),
                           std::sin(theta) * std::cos(phi));
      const glm::vec3 p = centre + unit * radii;
      // The gradient of the ellipsoid at centre + unit * radii is unit / radii (up to scale). For
      // example, radii (2,1,1) and unit (1,0,0) give (0.5,0,0), which Vertex turns into (1,0,0).
      glm::vec3 n = unit / radii;  // the ellipsoid's normal
      if (inward) n = -n;
      // The planar mapping puts x and y of the unit sphere into [0, 1] with v growing downwards,
      // so front and back share the same texels.
      const glm::vec2 uv = planar_uv ? glm::vec2(0.5f + unit.x * 0.5f, 0.5f - unit.y * 0.5f)
                                     : glm::vec2(float(j) / slices, float(i) / stacks);
      Vertex(p, n, uv, bone);
    }
  }
  const int row = slices + 1;
  for (int i = 0; i < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      // a is at row i, column j; b is the next column; c is the next row; d is the diagonal. With
      // the default 24 slices a row holds 25 vertices.
      const uint32_t a = first + i * row + j, b = a + 1, c = a + row, d = c + 1;
      for (const auto& tri : {std::array<uint32_t, 3>{a, b, d}, std::array<uint32_t, 3>{a, d, c}}) {
        const glm::vec3 mid = (model_.vertices[tri[0]].position + model_.vertices[tri[1]].position +
                               model_.vertices[tri[2]].position) / 3.0f;
        // The filter tests each triangle's centroid; vertices whose triangles are all dropped
        // still stay in the model.
        if (keep && !keep(mid)) continue;
        // Pointing from the centre to the centroid, or the reverse for a sky, lets Triangle wind
        // each face towards whoever looks at it.
        const glm::vec3 out = inward ? centre - mid : mid - centre;
        Triangle(material, tri[0], tri[1], tri[2], out);
      }
    }
  }
}

void MeshBuilder::Tube(int material, const glm::vec3& a, const glm::vec3& b,
                       const glm::vec2& radius_a, const glm::vec2& radius_b, int bone, int slices,
                       bool caps) {
  const glm::vec3 axis = glm::normalize(b - a);
  // Cross axes: "side" roughly along x, "front" roughly along z.
  glm::vec3 front(0.0f, 0.0f, 1.0f);
  // Near the tube's axis +z would make the cross product almost zero. Past |cos| 0.9 (within about
  // 26 degrees of z) +y is used instead, and front is then recomputed to be exactly perpendicular
  // to both axis and side.
  if (std::fabs(glm::dot(front, axis)) > 0.9f) front = glm::vec3(0.0f, 1.0f, 0.0f);
  const glm::vec3 side = glm::normalize(glm::cross(front, axis));
  front = glm::normalize(glm::cross(axis, side));
  const uint32_t first = static_cast<uint32_t>(model_.vertices.size());
  for (int end = 0; end < 2; ++end) {
    const glm::vec3 c = end == 0 ? a : b;
    const glm::vec2 r = end == 0 ? radius_a : radius_b;
    for (int j = 0; j <= slices; ++j) {
      const float phi = 2.0f * kPi * j / slices;
      const glm::vec3 dir = side * std::cos(phi) * r.x + front * std::sin(phi) * r.y;
      // This is the ellipse's gradient, as in Ellipsoid. For example, r = (1, 2) at phi = 90
      // degrees gives a vertex at front * 2 and the normal front / 2, which becomes front.
      const glm::vec3 normal = side * std::cos(phi) / r.x + front * std::sin(phi) / r.y;
      Vertex(c + dir, normal, glm::vec2(float(j) / slices, float(end)), bone);
    }
  }
  const int row = slices + 1;
  for (int j = 0; j < slices; ++j) {
    const uint32_t p = first + j, q = p + 1, r = p + row, s = r + 1;
    // Adds each end's offset from its centre at slice j, so the result points away from the axis
    // even when the two ends differ in size.
    const glm::vec3 out = model_.vertices[p].position - a + model_.vertices[r].position - b;
    Triangle(material, p, q, s, out);
    Triangle(material, p, s, r, out);
  }
  if (caps) {
    for (int end = 0; end < 2; ++end) {
      const glm::vec3 c = end == 0 ? a : b;
      const glm::vec3 out = end == 0 ? -axis : axis;
      // Each cap is a fan around a new centre vertex. The cap vertices carry the axis normal and a
      // fixed UV of 0.5.
      const uint32_t centre = Vertex(c, out, glm::vec2(0.5f), bone);
      const uint32_t ring = first + end * row;
      for (int j = 0; j < slices; ++j) {
        // Cap vertices of their own, so the cap is flat-shaded.
        const uint32_t u = Vertex(model_.vertices[ring + j].position, out, glm::vec2(0.5f), bone);
        const uint32_t v = Vertex(model_.vertices[ring + j + 1].position, out, glm::vec2(0.5f), bone);
        Triangle(material, centre, u, v, out);
      }
    }
  }
}

glm::vec2 MeshBuilder::PlanarUv(const glm::vec3& p, const glm::vec3& normal, float scale) const {
  const glm::vec3 n = glm::abs(normal);
  // Projects onto the plane across the normal's largest component; ties go to y first, then to x.
  if (n.y >= n.x && n.y >= n.z) return glm::vec2(p.x, p.z) * scale;
  // For example, normal (1,0,0), p = (0,2,4) and scale 0.25 give (1, -0.5).
  if (n.x >= n.z) return glm::vec2(p.z, -p.y) * scale;
  return glm::vec2(p.x, -p.y) * scale;
}

void MeshBuilder::Quad(int material, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                       const glm::vec3& d, const glm::vec3& outward, float uv_scale) {
  // The normal is taken from the first three corners and flipped to agree with outward. The four
  // vertices are the quad's own, so it is flat-shaded, and all are bound to bone 0. The quad is
  // split along the a-c diagonal.
  glm::vec3 n = glm::cross(b - a, c - a);
  if (glm::dot(n, outward) < 0.0f) n = -n;
  const uint32_t ia = Vertex(a, n, PlanarUv(a, n, uv_scale), 0);
  const uint32_t ib = Vertex(b, n, PlanarUv(b, n, uv_scale), 0);
  const uint32_t ic = Vertex(c, n, PlanarUv(c, n, uv_scale), 0);
  const uint32_t id = Vertex(d, n, PlanarUv(d, n, uv_scale), 0);
  Triangle(material, ia, ib, ic, n);
  Triangle(material, ia, ic, id, n);
}

void MeshBuilder::Box(int material, const glm::vec3& lo, const glm::vec3& hi, float uv_scale,
                      bool bottom) {
  // p[0..3] go around the bottom at lo.y and p[4..7] around the top in the same order. Each face
  // passes its axis as outward, so Triangle fixes the winding.
  const glm::vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z},
                          {lo.x, lo.y, hi.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                          {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  Quad(material, p[4], p[5], p[6], p[7], {0, 1, 0}, uv_scale);   // top
  Quad(material, p[0], p[1], p[5], p[4], {0, 0, -1}, uv_scale);  // front (-z)
  Quad(material, p[2], p[3], p[7], p[6], {0, 0, 1}, uv_scale);   // back (+z)
  Quad(material, p[3], p[0], p[4], p[7], {-1, 0, 0}, uv_scale);  // left (-x)
  Quad(material, p[1], p[2], p[6], p[5], {1, 0, 0}, uv_scale);   // right (+x)
  if (bottom) Quad(material, p[0], p[3], p[2], p[1], {0, -1, 0}, uv_scale);
}

void MeshBuilder::RampZ(int material, float x0, float x1, float z0, float z1, float base,
                        float top, float uv_scale) {
  const float dir = z1 > z0 ? 1.0f : -1.0f;
  const glm::vec3 lo0(x0, base, z0), lo1(x1, base, z0), hi0(x0, top, z1), hi1(x1, top, z1);
  const glm::vec3 foot0(x0, base, z1), foot1(x1, base, z1);
  // For a rise h = top - base over a run L = |z1 - z0|, the slope normal is along (0, L, -dir *
  // h). For example, z0 = 0, z1 = 4, base 0 and top 2 give (0, 4, -2): tilted back down the slope.
  const glm::vec3 up = glm::normalize(glm::vec3(0.0f, std::fabs(z1 - z0), -dir * (top - base)));
  Quad(material, lo0, lo1, hi1, hi0, up, uv_scale);
  // This is the vertical face at the high end z1, facing along the rise. The ramp has no bottom
  // face.
  Quad(material, foot0, foot1, hi1, hi0, {0.0f, 0.0f, dir}, uv_scale);
  // Each side is one triangle: both feet and the top corner of the high end.
  for (const float x : {x0, x1}) {
    const glm::vec3 a(x, base, z0), b(x, base, z1), c(x, top, z1);
    const glm::vec3 out(x == x0 ? -1.0f : 1.0f, 0.0f, 0.0f);
    const uint32_t ia = Vertex(a, out, PlanarUv(a, out, uv_scale), 0);
    const uint32_t ib = Vertex(b, out, PlanarUv(b, out, uv_scale), 0);
    const uint32_t ic = Vertex(c, out, PlanarUv(c, out, uv_scale), 0);
    Triangle(material, ia, ib, ic, out);
  }
}

void MeshBuilder::RampX(int material, float z0, float z1, float x0, float x1, float base,
                        float top, float uv_scale) {
  const float dir = x1 > x0 ? 1.0f : -1.0f;
  const glm::vec3 lo0(x0, base, z0), lo1(x0, base, z1), hi0(x1, top, z0), hi1(x1, top, z1);
  const glm::vec3 foot0(x1, base, z0), foot1(x1, base, z1);
  // This mirrors RampZ's normal with x as the run: for x0 = 0, x1 = 4 and a rise of 2 it is along
  // (-2, 4, 0).
  const glm::vec3 up = glm::normalize(glm::vec3(-dir * (top - base), std::fabs(x1 - x0), 0.0f));
  Quad(material, lo0, lo1, hi1, hi0, up, uv_scale);
  Quad(material, foot0, foot1, hi1, hi0, {dir, 0.0f, 0.0f}, uv_scale);
  for (const float z : {z0, z1}) {
    const glm::vec3 a(x0, base, z), b(x1, base, z), c(x1, top, z);
    const glm::vec3 out(0.0f, 0.0f, z == z0 ? -1.0f : 1.0f);
    const uint32_t ia = Vertex(a, out, PlanarUv(a, out, uv_scale), 0);
    const uint32_t ib = Vertex(b, out, PlanarUv(b, out, uv_scale), 0);
    const uint32_t ic = Vertex(c, out, PlanarUv(c, out, uv_scale), 0);
    Triangle(material, ia, ib, ic, out);
  }
}

void MeshBuilder::Roof(int material, const glm::vec3& lo, const glm::vec3& hi, float top,
                       float uv_scale) {
  const float eave = 0.4f;
  const float y = hi.y;
  const float zm = (lo.z + hi.z) * 0.5f;
  // The eaves reach 0.4 beyond the footprint on every side at height hi.y, and the ridge lies over
  // the middle of z. For example, lo.z = 0 and hi.z = 4 give eaves at z = -0.4 and 4.4 and a ridge
  // at z = 2.
  const glm::vec3 f0(lo.x - eave, y, lo.z - eave), f1(hi.x + eave, y, lo.z - eave);
  const glm::vec3 b0(lo.x - eave, y, hi.z + eave), b1(hi.x + eave, y, hi.z + eave);
  const glm::vec3 r0(lo.x - eave, top, zm), r1(hi.x + eave, top, zm);
  Quad(material, f0, f1, r1, r0, {0.0f, 1.0f, -1.0f}, uv_scale);
  Quad(material, b1, b0, r0, r1, {0.0f, 1.0f, 1.0f}, uv_scale);
  Quad(material, f0, b0, b1, f1, {0.0f, -1.0f, 0.0f}, uv_scale);  // under the eaves
  // The triangular gable ends close the roof at the two x ends.
  for (int side = 0; side < 2; ++side) {
    const glm::vec3 a = side == 0 ? f0 : f1, b = side == 0 ? b0 : b1, c = side == 0 ? r0 : r1;
    const glm::vec3 out(side == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
    const uint32_t ia = Vertex(a, out, PlanarUv(a, out, uv_scale), 0);
    const uint32_t ib = Vertex(b, out, PlanarUv(b, out, uv_scale), 0);
    const uint32_t ic = Vertex(c, out, PlanarUv(c, out, uv_scale), 0);
    Triangle(material, ia, ib, ic, out);
  }
}

void MeshBuilder::Finish() {
  // Clearing first lets Finish be called again after more shapes. Offsets are running totals of
  // indices, not triangles: counts of 6 and 3 give offsets 0 and 6.
  model_.indices.clear();
  for (size_t m = 0; m < triangles_.size(); ++m) {
    model_.materials[m].index_offset = static_cast<uint32_t>(model_.indices.size());
    model_.materials[m].index_count = static_cast<uint32_t>(triangles_[m].size());
    model_.indices.insert(model_.indices.end(), triangles_[m].begin(), triangles_[m].end());
  }
}

}  // namespace modelgen
