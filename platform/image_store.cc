#include "platform/image_store.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "common/logger.h"

namespace platform {

ImageStore& ImageStore::Instance() {
  static ImageStore store;
  return store;
}

int ImageStore::Add(std::shared_ptr<Texture> texture, const PixelRect& rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int handle = next_handle_++;
  if (next_handle_ <= 0) next_handle_ = 1;  // wrapped after 2^31 images: start over
  entries_[handle] = ImageEntry{std::move(texture), rect};
  return handle;
}

bool ImageStore::Find(int handle, ImageEntry* entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return false;
  *entry = it->second;
  return true;
}

void ImageStore::Remove(int handle) {
  std::shared_ptr<Texture> last;  // released outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return;
  last = std::move(it->second.texture);
  entries_.erase(it);
}

std::shared_ptr<Texture> ImageStore::DecodeFile(const std::string& path) {
  static std::once_flag init_once;
  std::call_once(init_once, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG); });
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (loaded == nullptr) {
    Logger::Error("Cannot load image %s: %s", EscapeLogText(path), EscapeLogText(IMG_GetError()));
    return nullptr;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (rgba == nullptr) {
    Logger::Error("Cannot convert image %s: %s", EscapeLogText(path), EscapeLogText(SDL_GetError()));
    return nullptr;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(rgba->w) * rgba->h * 4);
  SDL_LockSurface(rgba);
  for (int row = 0; row < rgba->h; ++row) {
    std::memcpy(&pixels[static_cast<size_t>(row) * rgba->w * 4],
                static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(row) * rgba->pitch,
                static_cast<size_t>(rgba->w) * 4);
  }
  SDL_UnlockSurface(rgba);
  auto texture = std::make_shared<Texture>(rgba->w, rgba->h, std::move(pixels));
  SDL_FreeSurface(rgba);
  return texture;
}

}  // namespace platform
