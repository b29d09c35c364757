#include "platform/image_store.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "common/logger.h"
#include "platform/texture_decode.h"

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
  std::string error;
  SDL_Surface* loaded = LoadImage(SDL_RWFromFile(path.c_str(), "rb"), ImageType(path), error);
  if (loaded == nullptr) {
    Logger::Error("Cannot load image %s: %s", EscapeLogText(path), EscapeLogText(error));
    return nullptr;
  }
  return TextureFromSurface(loaded, path).texture;
}

}  // namespace platform
