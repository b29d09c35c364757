#pragma once
// The width and height that an image file declares in its header, read before the file is
// decoded: a decoder allocates the whole picture from them before it reads a pixel, so a file of
// a few hundred bytes that declares 16384 x 16384 would cost a gigabyte. The kit decodes PNG,
// BMP, JPEG and TGA images (TGA carries no signature and is taken by its file name alone); an
// image is refused past kMaxImageSide on a side or kMaxImagePixels in all.
//
// Any thread.
#include <cstdint>
#include <optional>
#include <string>

struct SDL_RWops;

namespace platform {

// The largest side: what the common GPUs take as a texture.
inline constexpr int64_t kMaxImageSide = 16384;
// The most pixels: 8192 x 8192, 256 MiB as RGBA, beyond the largest textures that models ship.
inline constexpr int64_t kMaxImagePixels = int64_t{8192} * 8192;

struct ImageSize {
  int64_t width = 0;
  int64_t height = 0;
};

// The size an image declares, from the stream's position (which is restored): its TGA header when
// `type` (the file name's extension in capitals) is "TGA", as the decoder takes such a file,
// otherwise its PNG, BMP or JPEG header; nothing when there is none or it is cut short.
std::optional<ImageSize> ReadImageSize(SDL_RWops* rw, const std::string& type);

// Why an image with that header is not decoded, empty when it may be: an unknown format or a
// size past the bounds.
std::string WhyImageRefused(SDL_RWops* rw, const std::string& type);

}  // namespace platform
