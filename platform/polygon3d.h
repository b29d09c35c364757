#pragma once
// Free 3D triangles in world space (the drop shadow, decals): each with its own vertex colours
// and texture coordinates, one texture (an image handle of the kit) per call. The render state
// of render_state3d.h decides lighting, depth test and write, and texture addressing.
#include <glm/vec3.hpp>

#include "platform/color.h"

namespace platform {

struct Vertex3D {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
  Color diffuse;                       // vertex colour and opacity
  Color specular{0, 0, 0, 0};          // added where lighting is on
  float u = 0.0f;
  float v = 0.0f;
};

// A colour value from red, green, blue and alpha bytes (clamped to 0 ... 255).
Color ColorValue(int red, int green, int blue, int alpha);

// Draws polygon_count triangles from 3 x polygon_count vertices (at most 8000 triangles a
// call). image: an image handle, or -1 for none (the vertex colours alone). transparent: the
// texture's alpha takes part; the vertex alpha always does (alpha-blended over what is drawn).
// Returns 0, or -1 when nothing could be drawn (no window, no vertices, an invalid image, too
// many triangles). Main thread.
int DrawTexturedTriangles(const Vertex3D* vertices, int polygon_count, int image, bool transparent);

}  // namespace platform
