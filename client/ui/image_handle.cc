#include "client/ui/image_handle.h"

#include <unordered_map>

#include "platform/image.h"

namespace {

using ImageCache = std::unordered_map<std::wstring, std::shared_ptr<ImageHandle>>;
using DivImageCache = std::unordered_map<std::wstring, std::vector<std::shared_ptr<ImageHandle>>>;

ImageCache& Images() {
  static auto* cache = new ImageCache();
  return *cache;
}

DivImageCache& DivImages() {
  static auto* cache = new DivImageCache();
  return *cache;
}

}  // namespace

std::mutex& UIResourceMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

std::shared_ptr<ImageHandle> ImageHandle::Load(const std::wstring& path) {
  std::lock_guard lock(UIResourceMutex());
  auto& entry = Images()[path];
  if (!entry) entry = std::make_shared<ImageHandle>(platform::LoadImage(path));
  return entry;
}

std::vector<std::shared_ptr<ImageHandle>> ImageHandle::LoadDiv(const std::wstring& path,
                                                               int32_t count_x, int32_t count_y,
                                                               int32_t piece_width,
                                                               int32_t piece_height) {
  const size_t count = count_x > 0 && count_y > 0 ? size_t(count_x) * size_t(count_y) : 0;
  std::vector<std::shared_ptr<ImageHandle>> pieces(count);
  std::lock_guard lock(UIResourceMutex());
  auto it = DivImages().find(path);
  if (it == DivImages().end()) {
    std::vector<int> handles =
        platform::LoadImageGrid(path, count_x, count_y, piece_width, piece_height);
    if (handles.empty()) return pieces;
    std::vector<std::shared_ptr<ImageHandle>> cached;
    cached.reserve(handles.size());
    for (int h : handles) cached.push_back(std::make_shared<ImageHandle>(h));
    it = DivImages().emplace(path, std::move(cached)).first;
  }
  for (size_t i = 0; i < count && i < it->second.size(); ++i) pieces[i] = it->second[i];
  return pieces;
}

std::array<std::shared_ptr<ImageHandle>, 4> ImageHandle::LoadDiv2x2(const std::wstring& path,
                                                                    int32_t piece_width,
                                                                    int32_t piece_height) {
  auto pieces = LoadDiv(path, 2, 2, piece_width, piece_height);
  return {pieces[0], pieces[1], pieces[2], pieces[3]};
}

std::array<std::shared_ptr<ImageHandle>, 9> ImageHandle::LoadDiv3x3(const std::wstring& path) {
  auto pieces = LoadDiv(path, 3, 3, 24, 24);
  std::array<std::shared_ptr<ImageHandle>, 9> out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = pieces[i];
  return out;
}
