#pragma once
// Decoding an image file held in memory (PNG, BMP, TGA, JPG, the file name's extension telling
// the format where the bytes cannot) into a kit texture. Any thread: the GL upload waits for
// the texture's first Bind on the main thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/texture.h"

struct SDL_Surface;

namespace platform {

struct DecodedTexture {
  std::shared_ptr<Texture> texture;  // nullptr when the bytes could not be decoded
  bool translucent = false;          // some pixel has an alpha below 255
};

DecodedTexture DecodeTextureImage(std::span<const uint8_t> file, const std::string& file_name);

// The pixels of a surface that SDL_image decoded, as a texture; the surface is freed here. name
// goes into the log line when the conversion fails.
DecodedTexture TextureFromSurface(SDL_Surface* surface, const std::string& name);

}  // namespace platform
