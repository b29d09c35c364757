#pragma once
// Decoding an image file held in memory (PNG, BMP, TGA, JPG, the file name's extension telling
// the format where the bytes cannot) into a kit texture. Any thread: the GL upload waits for
// the texture's first Bind on the main thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/texture.h"

struct SDL_RWops;
struct SDL_Surface;

namespace platform {

struct DecodedTexture {
  std::shared_ptr<Texture> texture;  // nullptr when the bytes could not be decoded
  bool translucent = false;          // some pixel has an alpha below 255
};

// An image whose header declares no PNG, BMP, JPEG or TGA image, or a size past the bounds of
// platform/image_size.h, is refused before it is decoded, with an error line.
DecodedTexture DecodeTextureImage(std::span<const uint8_t> file, const std::string& file_name);

// The image type that a file name's extension tells the decoder ("TGA", "PNG"), in capitals.
std::string ImageType(const std::string& file_name);
// Decodes an image from the stream (closed here) after its header passed WhyImageRefused; null
// with the reason in `error` otherwise.
SDL_Surface* LoadImage(SDL_RWops* rw, const std::string& type, std::string& error);

// The pixels of a surface that SDL_image decoded, as a texture; the surface is freed here. The
// pixels are converted straight into the texture's own buffer, so that the picture is held as
// decoded and as the texture's pixels for a moment and then only once. name goes into the log
// line when the conversion fails.
DecodedTexture TextureFromSurface(SDL_Surface* surface, const std::string& name);

}  // namespace platform
