/*
 * Implements the image calls over the image store. A handle names a shared texture together with a
 * pixel rectangle in it, so whole images, grid pieces and sub-images differ only in their
 * rectangle. These functions check their arguments and work out the rectangles; decoding and
 * storage happen in ImageStore.
 */
#include "platform/image.h"

#include "common/unicode.h"
#include "platform/image_store.h"

namespace platform {

int LoadImage(const std::string& path) {
  std::shared_ptr<Texture> texture = ImageStore::DecodeFile(path);
  if (!texture) return -1;
  const PixelRect rect{0, 0, texture->width(), texture->height()};
  return ImageStore::Instance().Add(std::move(texture), rect);
}

int LoadImage(const std::wstring& path) { return LoadImage(unicode::Utf16ToUtf8(path)); }

std::vector<int> LoadImageGrid(const std::string& path, int count_x, int count_y,
                              int piece_width, int piece_height) {
  std::vector<int> handles;
  if (count_x <= 0 || count_y <= 0 || piece_width <= 0 || piece_height <= 0) return handles;
  std::shared_ptr<Texture> texture = ImageStore::DecodeFile(path);
  if (!texture) return handles;
  const std::vector<PixelRect> pieces =
      DivideGrid(texture->width(), texture->height(), count_x, count_y, piece_width, piece_height);
  // All pieces share the one decoded texture, each added with its own rectangle, in DivideGrid's
  // row-by-row order.
  for (const PixelRect& piece : pieces) handles.push_back(ImageStore::Instance().Add(texture, piece));
  return handles;
}

std::vector<int> LoadImageGrid(const std::wstring& path, int count_x, int count_y,
                              int piece_width, int piece_height) {
  return LoadImageGrid(unicode::Utf16ToUtf8(path), count_x, count_y, piece_width, piece_height);
}

int CreateImageFromPixels(int width, int height, const std::vector<uint8_t>& rgba) {
  if (width <= 0 || height <= 0) return -1;
  // A longer buffer is accepted; only a shorter one fails.
  if (rgba.size() < static_cast<size_t>(width) * height * 4) return -1;
  auto texture = std::make_shared<Texture>(width, height, rgba);
  return ImageStore::Instance().Add(std::move(texture), PixelRect{0, 0, width, height});
}

int MakeSubImage(int handle, int x, int y, int width, int height) {
  ImageEntry entry;
  if (!ImageStore::Instance().Find(handle, &entry)) return -1;
  // The rectangle is relative to the existing image, so it is checked against that image's size
  // and then offset by its position: x = 8 inside a piece at texture x 32 gives texture x 40.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > entry.rect.width ||
      y + height > entry.rect.height) {
    return -1;
  }
  return ImageStore::Instance().Add(entry.texture,
                                    PixelRect{entry.rect.x + x, entry.rect.y + y, width, height});
}

bool GetImageSize(int handle, int* width, int* height) {
  ImageEntry entry;
  const bool found = ImageStore::Instance().Find(handle, &entry);
  // Either output pointer may be null; for a missing image each pointer given receives 0.
  if (width) *width = found ? entry.rect.width : 0;
  if (height) *height = found ? entry.rect.height : 0;
  return found;
}

bool IsValidImage(int handle) {
  ImageEntry entry;
  return ImageStore::Instance().Find(handle, &entry);
}

void DeleteImage(int handle) { ImageStore::Instance().Remove(handle); }

}  // namespace platform
