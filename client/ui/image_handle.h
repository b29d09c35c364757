#pragma once
// Images of the interface, loaded once and shared: a whole image per path, and the pieces of a
// divided image per path. Both caches hold on to what they load for the whole run; destroying
// an ImageHandle does not release the kit's image.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ImageHandle {
 public:
  explicit ImageHandle(int32_t handle) : handle_(handle) {}
  ImageHandle(const ImageHandle&) = delete;
  ImageHandle& operator=(const ImageHandle&) = delete;

  // The kit's image handle; -1 for an image that failed to load (it draws nothing).
  int32_t handle() const { return handle_; }

  // The whole image at a path. A file that cannot be loaded is cached with the handle -1.
  static std::shared_ptr<ImageHandle> Load(const std::wstring& path);
  // The four pieces of an image divided 2 x 2 into pieces of the given size: top-left,
  // top-right, bottom-left, bottom-right. Four empty pointers when the image cannot be divided
  // (nothing is cached, so the next request tries again).
  static std::array<std::shared_ptr<ImageHandle>, 4> LoadDiv2x2(const std::wstring& path,
                                                                int32_t piece_width,
                                                                int32_t piece_height);
  // The nine pieces of an image divided 3 x 3 into pieces of 24 x 24, row by row.
  static std::array<std::shared_ptr<ImageHandle>, 9> LoadDiv3x3(const std::wstring& path);
  // Any grid, pieces numbered row by row. count_x * count_y pointers, empty ones on failure.
  // A path is always divided the same way: a request for a path cached with another grid
  // gets the cached pieces, and empty pointers beyond them.
  static std::vector<std::shared_ptr<ImageHandle>> LoadDiv(const std::wstring& path,
                                                           int32_t count_x, int32_t count_y,
                                                           int32_t piece_width,
                                                           int32_t piece_height);

 private:
  int32_t handle_;
};

using ImagePieces = std::array<std::shared_ptr<ImageHandle>, 4>;

// The one lock over the image caches and the first creation of the shared UI font.
std::mutex& UIResourceMutex();
