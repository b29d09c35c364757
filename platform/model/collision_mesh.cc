/*
 * Answers segment and capsule queries against a fixed set of triangles through a uniform grid. The
 * constructor drops unusable triangles, fits a padded box around the rest and lists each triangle
 * in every cell its box touches. The cell lists are stored compactly: cell_start_ holds offsets
 * into cell_items_. Line walks the cells the segment crosses, nearest first. Capsule scans the
 * cells under the capsule's box and keeps the triangles within the radius, using exact
 * segment-to-triangle distance in double precision. Both queries use per-thread stamps so each
 * triangle is tested at most once per query.
 */
#include "platform/model/collision_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace platform {
namespace {

using dvec3 = glm::dvec3;

// A cap on the total number of cell entries across the grid, about 50 million.
constexpr uint64_t kMaxGridEntries = 48u << 20;
constexpr int kMaxDivisions = 256;

bool Finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Stamps per thread, so that a query visits each polygon once without a set of its own.
struct VisitMarks {
  std::vector<uint32_t> stamp;
  uint32_t current = 0;

  // Grows the stamp array to cover count polygons and starts a new stamp. When the counter wraps
  // to 0, it clears every stamp, so a value stored 2^32 queries earlier cannot look like the
  // current one.
  uint32_t Begin(size_t count) {
    if (stamp.size() < count) stamp.resize(count, 0);
    if (++current == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      current = 1;
    }
    return current;
  }
};
// thread_local lets const queries run at the same time on different threads without sharing marks.
thread_local VisitMarks marks;

// Two-sided segment-triangle test: the segment o + t d, t in [0, 1].
bool IntersectSegment(const dvec3& o, const dvec3& d, const CollisionPolygon& p, double& t_out) {
  const dvec3 v0(p.vertices[0]), e1 = dvec3(p.vertices[1]) - v0, e2 = dvec3(p.vertices[2]) - v0;
  const dvec3 pv = glm::cross(d, e2);
  const double det = glm::dot(e1, pv);
  // The parallel test is scaled by the lengths of both edges and of the segment, so its outcome
  // does not depend on the units of the model.
  const double scale = glm::length(e1) * glm::length(e2) * glm::length(d);
  if (std::fabs(det) <= 1e-12 * scale) return false;  // parallel to the plane
  const double inv = 1.0 / det;
  const dvec3 s = o - v0;
  const double u = glm::dot(s, pv) * inv;
  constexpr double eps = 1e-9;
  // The small tolerance lets a segment through an edge shared by two triangles hit at least one of
  // them, instead of slipping between.
  if (u < -eps || u > 1.0 + eps) return false;
  const dvec3 q = glm::cross(s, e1);
  const double v = glm::dot(d, q) * inv;
  if (v < -eps || u + v > 1.0 + eps) return false;
  const double t = glm::dot(e2, q) * inv;
  // d is the whole segment, not a unit vector, so t is already the fraction along it and must lie
  // in [0, 1].
  if (t < 0.0 || t > 1.0) return false;
  t_out = t;
  return true;
}

// Closest point on a triangle to a point (after Ericson, Real-Time Collision Detection 5.1.5).
dvec3 ClosestOnTriangle(const dvec3& p, const dvec3& a, const dvec3& b, const dvec3& c) {
  const dvec3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
  // Tests the regions in turn: vertex a, vertex b, edge ab, vertex c, edge ac, edge bc. When none
  // matches, the point projects inside the triangle, and the barycentric weights va, vb, vc place
  // it.
  if (d1 <= 0 && d2 <= 0) return a;
  const dvec3 bp = p - b;
  const double d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const dvec3 cp = p - c;
  const double d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  }
  const double denom = 1.0 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

// Squared distance between two segments (after Ericson 5.1.9).
double SegmentSegment2(const dvec3& p1, const dvec3& q1, const dvec3& p2, const dvec3& q2) {
  const dvec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const double a = glm::dot(d1, d1), e = glm::dot(d2, d2), f = glm::dot(d2, r);
  constexpr double eps = 1e-18;
  double s = 0, t = 0;
  // Both segments are points here, so their distance is the distance between the start points.
  if (a <= eps && e <= eps) return glm::dot(r, r);
  if (a <= eps) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = glm::dot(d1, r);
    if (e <= eps) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = glm::dot(d1, d2);
      const double denom = a * e - b * b;
      // denom is 0 for parallel segments. s then starts at 0, and t is clamped below with s
      // recomputed.
      s = denom > 0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  const dvec3 diff = (p1 + d1 * s) - (p2 + d2 * t);
  return glm::dot(diff, diff);
}

double SegmentTriangle2(const dvec3& a, const dvec3& b, const CollisionPolygon& p) {
  double t;
  // Returns 0 when the segment crosses the triangle. Otherwise the minimum lies at an endpoint
  // against the face or at the segment against one of the three edges, and all five are checked.
  if (IntersectSegment(a, b - a, p, t)) return 0.0;
  const dvec3 v0(p.vertices[0]), v1(p.vertices[1]), v2(p.vertices[2]);
  auto point2 = [&](const dvec3& x) {
    const dvec3 d = x - ClosestOnTriangle(x, v0, v1, v2);
    return glm::dot(d, d);
  };
  double best = std::min(point2(a), point2(b));
  best = std::min(best, SegmentSegment2(a, b, v0, v1));
  best = std::min(best, SegmentSegment2(a, b, v1, v2));
  best = std::min(best, SegmentSegment2(a, b, v2, v0));
  return best;
}

}  // namespace

CollisionMesh::CollisionMesh(std::vector<CollisionPolygon> polygons, glm::ivec3 divisions)
    : polygons_(std::move(polygons)) {
  // usable_ marks, by position, the triangles that enter the grid and can be returned by queries.
  usable_.assign(polygons_.size(), 0);
  bool any = false;
  glm::vec3 lo(0.0f), hi(0.0f);
  for (size_t i = 0; i < polygons_.size(); ++i) {
    CollisionPolygon& p = polygons_[i];
    if (!Finite(p.vertices[0]) || !Finite(p.vertices[1]) || !Finite(p.vertices[2])) continue;
    const glm::dvec3 n = glm::cross(dvec3(p.vertices[1]) - dvec3(p.vertices[0]),
                                    dvec3(p.vertices[2]) - dvec3(p.vertices[0]));
    const double len = glm::length(n);
    if (!(len > 0.0) || !std::isfinite(len)) continue;
    // Keeps the given normal only when it is finite and at least 0.5 long. Otherwise it uses the
    // unit normal of the vertex winding.
    if (!Finite(p.normal) || glm::length(p.normal) < 0.5f) p.normal = glm::vec3(n / len);
    if (p.index < 0) p.index = static_cast<int>(i);
    usable_[i] = 1;
    for (const glm::vec3& v : p.vertices) {
      // The bounds grow only over usable triangles. With none usable, lo and hi stay at the origin
      // and no cell gets entries.
      lo = any ? glm::min(lo, v) : v;
      hi = any ? glm::max(hi, v) : v;
      any = true;
    }
  }
  const glm::vec3 extent = hi - lo;
  // Pads by 1e-4 of the largest extent, but never less than 1e-7, so vertices on the box's faces
  // lie strictly inside. For example, an extent of 100 pads by 0.01 on every side.
  const float pad = 1e-4f * std::max({extent.x, extent.y, extent.z, 1e-3f});
  origin_ = lo - glm::vec3(pad);
  const glm::vec3 size = extent + glm::vec3(2.0f * pad);
  for (int a = 0; a < 3; ++a) {
    divisions_[a] = std::clamp(divisions[a], 1, kMaxDivisions);
    // A flat axis, or one whose size is not finite, gets a single cell. This keeps cell_size_ from
    // being 0 or infinite there.
    if (!(extent[a] > 0.0f) || !std::isfinite(size[a])) divisions_[a] = 1;
  }

  // Each polygon goes into every cell its bounding box touches; a grid that would hold too many
  // entries is made coarser along its finest axis until it fits.
  std::vector<std::pair<glm::ivec3, glm::ivec3>> ranges(polygons_.size());
  while (true) {
    cell_size_ = size / glm::vec3(divisions_);
    // A margin of a thousandth of a cell, so a polygon on a cell border is found from both sides.
    const glm::vec3 margin = cell_size_ * 1e-3f;
    uint64_t entries = 0;
    for (size_t i = 0; i < polygons_.size(); ++i) {
      if (!usable_[i]) continue;
      const auto& v = polygons_[i].vertices;
      const glm::ivec3 a = CellOf(glm::min(glm::min(v[0], v[1]), v[2]) - margin);
      const glm::ivec3 b = CellOf(glm::max(glm::max(v[0], v[1]), v[2]) + margin);
      ranges[i] = {a, b};
      entries += uint64_t(b.x - a.x + 1) * uint64_t(b.y - a.y + 1) * uint64_t(b.z - a.z + 1);
    }
    // The finest axis is the one with the most divisions; ties go to x, then y.
    const int finest = divisions_.x >= divisions_.y && divisions_.x >= divisions_.z ? 0
                       : divisions_.y >= divisions_.z                              ? 1
                                                                                   : 2;
    // Halves the finest axis, for example 256 to 128, until the entries fit or that axis is down
    // to one cell. The grid may therefore end up coarser than the divisions asked for.
    if (entries <= kMaxGridEntries || divisions_[finest] == 1) break;
    divisions_[finest] = std::max(1, divisions_[finest] / 2);
  }

  // The cell lists are filled by a counting sort in two passes. The first pass counts entries per
  // cell, and the second writes each polygon's number.
  const size_t cells = size_t(divisions_.x) * divisions_.y * divisions_.z;
  cell_start_.assign(cells + 1, 0);
  auto cell_index = [&](int x, int y, int z) {
    return (size_t(z) * divisions_.y + y) * divisions_.x + x;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < polygons_.size(); ++i) {
      if (!usable_[i]) continue;
      const auto& [a, b] = ranges[i];
      for (int z = a.z; z <= b.z; ++z) {
        for (int y = a.y; y <= b.y; ++y) {
          for (int x = a.x; x <= b.x; ++x) {
            const size_t c = cell_index(x, y, z);
            if (pass == 0) {
              // Counts go into slot c + 1, so the prefix sum below turns them into each cell's
              // start offset.
              ++cell_start_[c + 1];
            } else {
              cell_items_[cell_start_[c]++] = static_cast<uint32_t>(i);
            }
          }
        }
      }
    }
    if (pass == 0) {
      for (size_t c = 0; c < cells; ++c) cell_start_[c + 1] += cell_start_[c];
      cell_items_.resize(cell_start_[cells]);
    } else {
      // The fill advanced every start to the next cell's start: shift them back.
      for (size_t c = cells; c > 0; --c) cell_start_[c] = cell_start_[c - 1];
      cell_start_[0] = 0;
    }
  }
}

CollisionMesh CollisionMesh::FromModel(const ModelData& model, const glm::mat4& transform,
                                       glm::ivec3 divisions) {
  // Maps each triangle to the material whose index range covers it. Triangles outside every range
  // keep -1, and where ranges overlap the later material wins.
  std::vector<int> material_of(model.indices.size() / 3, -1);
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const ModelMaterial& mat = model.materials[m];
    for (uint32_t t = mat.index_offset / 3; t < (mat.index_offset + mat.index_count) / 3; ++t) {
      if (t < material_of.size()) material_of[t] = static_cast<int>(m);
    }
  }
  // A transform with negative determinant mirrors the mesh and reverses the winding. The normal is
  // then negated so it still points out of the front face.
  const bool mirrored = glm::determinant(glm::mat3(transform)) < 0.0f;
  std::vector<CollisionPolygon> polygons(model.indices.size() / 3);
  for (size_t t = 0; t < polygons.size(); ++t) {
    CollisionPolygon& p = polygons[t];
    p.index = static_cast<int>(t);
    p.material = material_of[t];
    for (int k = 0; k < 3; ++k) {
      // The indices are used unchecked here; ModelData::Finish rejects any index outside the
      // vertex list.
      const glm::vec3& v = model.vertices[model.indices[t * 3 + k]].position;
      p.vertices[k] = glm::vec3(transform * glm::vec4(v, 1.0f));
    }
    const glm::vec3 n = glm::cross(p.vertices[1] - p.vertices[0], p.vertices[2] - p.vertices[0]);
    const float len = glm::length(n);
    // A degenerate triangle gets a zero normal. The constructor then drops it for having no area.
    p.normal = len > 0.0f && std::isfinite(len) ? (mirrored ? -n : n) / len : glm::vec3(0.0f);
  }
  return CollisionMesh(std::move(polygons), divisions);
}

glm::ivec3 CollisionMesh::CellOf(const glm::vec3& p) const {
  glm::ivec3 c;
  for (int a = 0; a < 3; ++a) {
    const double d = (double(p[a]) - origin_[a]) / cell_size_[a];
    // The negated test sends negative and NaN coordinates to cell 0, and coordinates past the far
    // side go to the last cell. Callers can therefore pass points outside the grid.
    c[a] = !(d > 0.0) ? 0 : d >= divisions_[a] ? divisions_[a] - 1 : static_cast<int>(d);
  }
  return c;
}

template <class Visit>
void CollisionMesh::ForEachInBox(const glm::ivec3& lo, const glm::ivec3& hi, Visit&& visit) const {
  // One stamp covers the whole box, so a polygon listed in several of its cells is visited once.
  const uint32_t stamp = marks.Begin(polygons_.size());
  for (int z = lo.z; z <= hi.z; ++z) {
    for (int y = lo.y; y <= hi.y; ++y) {
      for (int x = lo.x; x <= hi.x; ++x) {
        const size_t c = (size_t(z) * divisions_.y + y) * divisions_.x + x;
        for (uint32_t k = cell_start_[c]; k < cell_start_[c + 1]; ++k) {
          const uint32_t i = cell_items_[k];
          if (marks.stamp[i] == stamp) continue;
          marks.stamp[i] = stamp;
          visit(i);
        }
      }
    }
  }
}

LineHit CollisionMesh::Line(const glm::vec3& start, const glm::vec3& end) const {
  LineHit result;
  // An empty grid means no usable triangle, so every query misses.
  if (cell_items_.empty() || !Finite(start) || !Finite(end) || start == end) return result;
  const dvec3 o(start), d = dvec3(end) - dvec3(start);

  // Clip the segment to the grid's box.
  const dvec3 box_lo(origin_), box_hi(bounds_max());
  double t0 = 0.0, t1 = 1.0;
  for (int a = 0; a < 3; ++a) {
    // On an axis the segment runs parallel to, it misses the box unless it lies within that axis's
    // slab.
    if (std::fabs(d[a]) < 1e-300) {
      if (o[a] < box_lo[a] || o[a] > box_hi[a]) return result;
      continue;
    }
    // Slab clipping narrows [t0, t1] to the part of the segment inside the box. An empty interval
    // means a miss.
    double ta = (box_lo[a] - o[a]) / d[a], tb = (box_hi[a] - o[a]) / d[a];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return result;
  }

  // Walk the cells along the segment (Amanatides and Woo), nearest first; stop once the best
  // hit lies before the cell being left.
  const dvec3 entry = o + d * t0;
  // The entry point may fall a rounding error outside the box; CellOf clamps it to a border cell.
  glm::ivec3 cell = CellOf(glm::vec3(entry));
  glm::ivec3 step;
  dvec3 t_max, t_delta;
  for (int a = 0; a < 3; ++a) {
    const double size = cell_size_[a];
    if (d[a] > 0) {
      step[a] = 1;
      // t_max is the segment fraction at which the next cell border on this axis is crossed, and
      // t_delta is the fraction per cell. For example, a cell size of 2 with d.x = 10 gives a
      // t_delta of 0.2.
      t_max[a] = (origin_[a] + (cell[a] + 1) * size - o[a]) / d[a];
      t_delta[a] = size / d[a];
    } else if (d[a] < 0) {
      step[a] = -1;
      t_max[a] = (origin_[a] + cell[a] * size - o[a]) / d[a];
      t_delta[a] = -size / d[a];
    } else {
      step[a] = 0;
      t_max[a] = std::numeric_limits<double>::infinity();
      t_delta[a] = std::numeric_limits<double>::infinity();
    }
  }
  const uint32_t stamp = marks.Begin(polygons_.size());
  double best = std::numeric_limits<double>::infinity();
  int best_index = -1;
  while (true) {
    const size_t c = (size_t(cell.z) * divisions_.y + cell.y) * divisions_.x + cell.x;
    for (uint32_t k = cell_start_[c]; k < cell_start_[c + 1]; ++k) {
      const uint32_t i = cell_items_[k];
      if (marks.stamp[i] == stamp) continue;
      marks.stamp[i] = stamp;
      double t;
      // Equal hit fractions go to the lower polygon position, so the result does not depend on the
      // order of the cells.
      if (IntersectSegment(o, d, polygons_[i], t) && (t < best || (t == best && int(i) < best_index))) {
        best = t;
        best_index = static_cast<int>(i);
      }
    }
    // The next border crossed is the axis with the smallest t_max. Ties pick the later axis.
    const int axis = t_max.x < t_max.y ? (t_max.x < t_max.z ? 0 : 2) : (t_max.y < t_max.z ? 1 : 2);
    const double leave = t_max[axis];
    // A hit at or before the current cell's exit is final, because every triangle a later cell
    // could add meets the segment only beyond that exit. The walk also ends past the clipped end
    // t1.
    if (best <= leave || leave > t1) break;
    cell[axis] += step[axis];
    if (cell[axis] < 0 || cell[axis] >= divisions_[axis]) break;
    t_max[axis] += t_delta[axis];
  }
  if (best_index < 0) return result;
  const CollisionPolygon& p = polygons_[best_index];
  result.hit = true;
  // best is a fraction of the original segment, not of the clipped part.
  result.fraction = static_cast<float>(best);
  result.position = glm::vec3(o + d * best);
  result.normal = p.normal;
  // Reports the polygon's own index, which may differ from its position in the list when the
  // caller set one.
  result.polygon = p.index;
  return result;
}

std::vector<CollisionPolygon> CollisionMesh::Capsule(const glm::vec3& a, const glm::vec3& b,
                                                     float radius) const {
  std::vector<CollisionPolygon> out;
  // The negated radius test also rejects a NaN radius.
  if (cell_items_.empty() || !Finite(a) || !Finite(b) || !(radius >= 0.0f) || !std::isfinite(radius)) {
    return out;
  }
  const glm::vec3 lo = glm::min(a, b) - glm::vec3(radius);
  const glm::vec3 hi = glm::max(a, b) + glm::vec3(radius);
  if (glm::any(glm::lessThan(hi, bounds_min())) || glm::any(glm::greaterThan(lo, bounds_max()))) {
    return out;
  }
  const dvec3 da(a), db(b);
  const double r2 = double(radius) * radius;
  std::vector<uint32_t> found;
  ForEachInBox(CellOf(lo), CellOf(hi), [&](uint32_t i) {
    if (SegmentTriangle2(da, db, polygons_[i]) <= r2) found.push_back(i);
  });
  // Stamps make the visit order depend on the cells, so sorting by position gives the ascending
  // triangle order.
  std::sort(found.begin(), found.end());
  out.reserve(found.size());
  for (uint32_t i : found) out.push_back(polygons_[i]);
  return out;
}

}  // namespace platform
