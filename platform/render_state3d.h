#pragma once
// The render state of 3D drawing: lighting on or off, whether 3D polygons test and write the
// depth buffer, how polygon textures address outside 0 ... 1, and the one directional light.
// Models always test and write depth; the flags below apply to polygons (DrawTexturedTriangles), and
// lighting applies to both. Main thread (the state is plain process-wide data).
#include <glm/vec3.hpp>

namespace platform {

struct RenderState3D {
  bool lighting = true;
  bool polygon_depth_test = false;
  bool polygon_depth_write = false;
  bool texture_clamp = false;  // false: textures repeat
  // The direction the light travels (towards the lit surface), normalised when used.
  glm::vec3 light_direction{0.35f, -1.0f, 0.55f};
  glm::vec3 light_diffuse{0.62f};
  glm::vec3 light_ambient{0.42f};
  glm::vec3 light_specular{0.35f};
};

RenderState3D& CurrentRenderState3D();

void SetLighting(bool on);
// Depth test for 3D polygons; the shadow and decals turn it on around their draws.
void SetPolygonDepthTest(bool on);
void SetPolygonDepthWrite(bool on);
// Texture coordinates outside 0 ... 1: clamped to the edge (true) or repeated (false).
void SetTextureAddressClamp(bool on);
void SetLightDirection(const glm::vec3& direction);

}  // namespace platform
