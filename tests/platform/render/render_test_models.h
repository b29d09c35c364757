#pragma once
// Small models for the drawing tests, written as PMD images in memory, and a file server for
// the load callbacks.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "platform/model/model_data.h"

namespace rendertest {

using Bytes = std::vector<uint8_t>;

// An axis-aligned box from -half to +half around centre, in one colour, without outline; its
// front face (towards -z) in front_colour. Unlit parts are not involved: tests draw with
// lighting off where they compare colours.
platform::ModelData BoxModel(const glm::vec3& colour, const glm::vec3& front_colour,
                             float half = 5.0f, const glm::vec3& centre = glm::vec3(0.0f));
// A ball of the given radius around the origin, smooth-shaded, with a black outline (a PMD
// edge) of the standard width.
platform::ModelData OutlinedBallModel(const glm::vec3& colour, float radius = 5.0f);
// A box of one colour, half size 2, hanging on a second bone "arm" under the root "root", with
// the arm's bind position at (0, 0, 0).
platform::ModelData ArmBoxModel(const glm::vec3& colour);
// A box whose material takes its colour from the texture "paint.tga".
platform::ModelData TexturedBoxModel();
// A 2 x 2 TGA image of one colour.
Bytes SolidTga(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// A VMD motion of bone "arm": at frame 0 at its bind position, at frame 30 moved by offset.
Bytes ArmMotion(const glm::vec3& offset);

Bytes Pmd(const platform::ModelData& model);

// Serves files to a load from memory: requests whose name ends in "L.vmd" get the next motion
// of the list (once each), others the file of that name.
struct Files {
  std::vector<Bytes> motions;
  std::map<std::wstring, Bytes> named;
  size_t next_motion = 0;
  static int Read(const wchar_t* name, void** buffer, int* size, void* user);
  static int Release(void* buffer, void* user);
};

// Loads an image with the callbacks of files (may be null). -1 on failure.
int Load(const Bytes& image, Files* files = nullptr);

}  // namespace rendertest
