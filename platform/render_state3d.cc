/*
 * Holds the single process-wide RenderState3D, created with its defaults on first use. Each setter
 * overwrites one field, and later draws read it through CurrentRenderState3D.
 */
#include "platform/render_state3d.h"

namespace platform {

RenderState3D& CurrentRenderState3D() {
  static RenderState3D state;
  return state;
}

void SetLighting(bool on) { CurrentRenderState3D().lighting = on; }
void SetPolygonDepthTest(bool on) { CurrentRenderState3D().polygon_depth_test = on; }
void SetPolygonDepthWrite(bool on) { CurrentRenderState3D().polygon_depth_write = on; }
void SetTextureAddressClamp(bool on) { CurrentRenderState3D().texture_clamp = on; }
void SetLightDirection(const glm::vec3& direction) {
  CurrentRenderState3D().light_direction = direction;
}

}  // namespace platform
