#pragma once
// Cutting 3D triangles down to the part whose texture coordinates lie in the unit square.
// Where the texture is clamped at the edge and its border is wholly transparent, nothing
// outside that square shows: a decal pressed onto large polygons (the drop shadow on a stage's
// ground) then costs only its own area. Pure.
#include <vector>

#include "platform/polygon3d.h"

namespace platform {

// Appends the clipped triangles of triangle_count triangles (3 vertices each) to out; every
// attribute is interpolated linearly along the cut edges.
void ClipTrianglesToUnitUv(const Vertex3D* vertices, int triangle_count, std::vector<Vertex3D>& out);

}  // namespace platform
