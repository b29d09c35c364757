#include "platform/texture_decode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/logger.h"

namespace platform {

DecodedTexture DecodeTextureImage(std::span<const uint8_t> file, const std::string& file_name) {
  static std::once_flag init_once;
  std::call_once(init_once, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG); });
  DecodedTexture out;
  if (file.empty() || file.size() > static_cast<size_t>(INT32_MAX)) return out;
  std::string type;
  const size_t dot = file_name.rfind('.');
  if (dot != std::string::npos) {
    type = file_name.substr(dot + 1);
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
  if (rw == nullptr) return out;
  // A typed load still recognises the formats that carry a signature; TGA has none.
  SDL_Surface* loaded = IMG_LoadTyped_RW(rw, 1, type.empty() ? nullptr : type.c_str());
  if (loaded == nullptr) {
    Logger::Error("Cannot decode the texture %s: %s", EscapeLogText(file_name),
                  EscapeLogText(IMG_GetError()));
    return out;
  }
  return TextureFromSurface(loaded, file_name);
}

DecodedTexture TextureFromSurface(SDL_Surface* surface, const std::string& name) {
  DecodedTexture out;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(surface);
  if (rgba == nullptr) {
    Logger::Error("Cannot convert the image %s: %s", EscapeLogText(name), EscapeLogText(SDL_GetError()));
    return out;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(rgba->w) * rgba->h * 4);
  SDL_LockSurface(rgba);
  for (int row = 0; row < rgba->h; ++row) {
    std::memcpy(&pixels[static_cast<size_t>(row) * rgba->w * 4],
                static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(row) * rgba->pitch,
                static_cast<size_t>(rgba->w) * 4);
  }
  SDL_UnlockSurface(rgba);
  for (size_t i = 3; i < pixels.size() && !out.translucent; i += 4) out.translucent = pixels[i] < 255;
  out.texture = std::make_shared<Texture>(rgba->w, rgba->h, std::move(pixels));
  SDL_FreeSurface(rgba);
  return out;
}

}  // namespace platform
