#pragma once
// Decoding an image file held in memory (PNG, BMP, TGA, JPG, the file name's extension telling
// the format where the bytes cannot) into a kit texture. Any thread: the GL upload waits for
// the texture's first Bind on the main thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/texture.h"

namespace platform {

struct DecodedTexture {
  std::shared_ptr<Texture> texture;  // nullptr when the bytes could not be decoded
  bool translucent = false;          // some pixel has an alpha below 255
};

DecodedTexture DecodeTextureImage(std::span<const uint8_t> file, const std::string& file_name);

}  // namespace platform
