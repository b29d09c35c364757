#pragma once
// Procedural textures of the generated resources.
#include <glm/vec3.hpp>

#include "tools/modelgen/file_writers.h"

namespace modelgen {

// Smooth value noise in [0, 1] with the given cell size in pixels, tiling every `period` pixels.
float ValueNoise(float x, float y, float cell, int period, unsigned seed);

Image GrassTexture();
Image StoneTexture();
Image SandTexture();
Image RoofTexture();
// The sky of a summer afternoon, tall cumulus clouds along the horizon; rows run from the
// zenith (v = 0) to the nadir (v = 1), columns once around.
Image SkyTexture();
// The drop shadow: black, opaque in the middle, fading to clear at the rim of the circle.
Image ShadowTexture();

}  // namespace modelgen
