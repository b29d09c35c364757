#pragma once
// The fuzzers' input: either the file itself, or edits of a valid seed file. The first byte
// chooses; in the edit form each following triple (offset low, offset high, value) sets one
// byte of the seed, and a last odd byte cuts the file at a point the input names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/model/model_data.h"

namespace modelfuzz {

std::vector<uint8_t> MakeFile(const uint8_t* data, size_t size, const std::vector<uint8_t>& seed);

// A small skinned model with two bones, two materials, textures and an IK chain.
platform::ModelData SeedModel();

// Takes a parsed model through the rest of the kit: pose, skinning, collision and queries.
void Exercise(const platform::ModelData& model);

}  // namespace modelfuzz
