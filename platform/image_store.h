#pragma once
// The table of image handles: each handle names a rectangle of a shared texture. Any thread.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/image_geometry.h"
#include "platform/texture.h"

namespace platform {

struct ImageEntry {
  std::shared_ptr<Texture> texture;
  PixelRect rect;  // the image inside the texture
};

class ImageStore {
 public:
  static ImageStore& Instance();

  int Add(std::shared_ptr<Texture> texture, const PixelRect& rect);
  bool Find(int handle, ImageEntry* entry) const;
  void Remove(int handle);

  // Decodes an image file into RGBA pixels on the calling thread. nullptr when it cannot.
  static std::shared_ptr<Texture> DecodeFile(const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<int, ImageEntry> entries_;
  int next_handle_ = 1;
};

}  // namespace platform
