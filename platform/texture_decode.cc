#include "platform/texture_decode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/logger.h"
#include "platform/image_size.h"

namespace platform {

std::string ImageType(const std::string& file_name) {
  std::string type;
  const size_t dot = file_name.rfind('.');
  if (dot != std::string::npos) {
    type = file_name.substr(dot + 1);
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  return type;
}

SDL_Surface* LoadImage(SDL_RWops* rw, const std::string& type, std::string& error) {
  static std::once_flag init_once;
  std::call_once(init_once, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG); });
  if (rw == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  error = WhyImageRefused(rw, type);
  if (!error.empty()) {
    SDL_RWclose(rw);
    return nullptr;
  }
  // A typed load still recognises the formats that carry a signature; TGA has none.
  SDL_Surface* loaded = IMG_LoadTyped_RW(rw, 1, type.empty() ? nullptr : type.c_str());
  if (loaded == nullptr) error = IMG_GetError();
  return loaded;
}

DecodedTexture DecodeTextureImage(std::span<const uint8_t> file, const std::string& file_name) {
  DecodedTexture out;
  if (file.empty() || file.size() > static_cast<size_t>(INT32_MAX)) return out;
  std::string error;
  SDL_Surface* loaded =
      LoadImage(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), ImageType(file_name), error);
  if (loaded == nullptr) {
    Logger::Error("Cannot decode the texture %s: %s", EscapeLogText(file_name), EscapeLogText(error));
    return out;
  }
  return TextureFromSurface(loaded, file_name);
}

namespace {

// The surface's pixels as RGBA rows, written straight into `rgba` (no converted copy of the
// surface is made on the way); false when SDL cannot convert them.
bool CopyAsRgba(SDL_Surface* surface, std::vector<uint8_t>& rgba) {
  const int w = surface->w;
  const int h = surface->h;
  const SDL_PixelFormat* format = surface->format;
  SDL_LockSurface(surface);
  bool done = false;
  if (format->format == SDL_PIXELFORMAT_INDEX8 && format->palette != nullptr) {
    Uint32 key = 0;
    const bool keyed = SDL_GetColorKey(surface, &key) == 0;
    const SDL_Palette* palette = format->palette;
    for (int row = 0; row < h; ++row) {
      const uint8_t* in = static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(row) * surface->pitch;
      uint8_t* out = &rgba[static_cast<size_t>(row) * w * 4];
      for (int x = 0; x < w; ++x, out += 4) {
        const uint8_t index = in[x];
        const SDL_Color c = index < palette->ncolors ? palette->colors[index] : SDL_Color{0, 0, 0, 255};
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out[3] = keyed && index == key ? 0 : c.a;
      }
    }
    done = true;
  } else if (!SDL_ISPIXELFORMAT_INDEXED(format->format) && !SDL_HasColorKey(surface)) {
    done = SDL_ConvertPixels(w, h, format->format, surface->pixels, surface->pitch, SDL_PIXELFORMAT_RGBA32,
                             rgba.data(), w * 4) == 0;
  }
  SDL_UnlockSurface(surface);
  if (done) return true;
  // Other palettes and colour keys: through SDL's own conversion of the surface.
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
  if (converted == nullptr) return false;
  SDL_LockSurface(converted);
  for (int row = 0; row < h; ++row) {
    std::memcpy(&rgba[static_cast<size_t>(row) * w * 4],
                static_cast<const uint8_t*>(converted->pixels) + static_cast<size_t>(row) * converted->pitch,
                static_cast<size_t>(w) * 4);
  }
  SDL_UnlockSurface(converted);
  SDL_FreeSurface(converted);
  return true;
}

}  // namespace

DecodedTexture TextureFromSurface(SDL_Surface* surface, const std::string& name) {
  DecodedTexture out;
  const int w = surface->w;
  const int h = surface->h;
  if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxImagePixels) {
    Logger::Error("Cannot convert the image %s: %d x %d pixels", EscapeLogText(name), w, h);
    SDL_FreeSurface(surface);
    return out;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  const bool copied = CopyAsRgba(surface, pixels);
  SDL_FreeSurface(surface);
  if (!copied) {
    Logger::Error("Cannot convert the image %s: %s", EscapeLogText(name), EscapeLogText(SDL_GetError()));
    return out;
  }
  for (size_t i = 3; i < pixels.size() && !out.translucent; i += 4) out.translucent = pixels[i] < 255;
  out.texture = std::make_shared<Texture>(w, h, std::move(pixels));
  return out;
}

}  // namespace platform
