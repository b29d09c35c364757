#include "platform/texture.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/window.h"

namespace platform {
namespace {

std::atomic<int> g_generation{0};
std::mutex g_released_mutex;
std::vector<GLuint> g_released;

}  // namespace

Texture::Texture(int width, int height, std::vector<uint8_t> rgba)
    : width_(width), height_(height), pixels_(std::move(rgba)) {
  pixels_.resize(static_cast<size_t>(width_) * height_ * 4);
}

Texture::~Texture() {
  if (id_ != 0 && generation_ == g_generation.load()) {
    std::lock_guard<std::mutex> lock(g_released_mutex);
    g_released.push_back(id_);
  }
}

GLuint Texture::Bind() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int generation = g_generation.load();
  if (generation_ != generation) {
    id_ = 0;
    if (released_) return 0;  // nothing left to upload into the new context: Lost()
    generation_ = generation;
  }
  if (id_ == 0) {
    if (released_) return 0;
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels_.data());
    dirty_top_ = dirty_bottom_ = 0;
    if (let_go_) {
      std::vector<uint8_t>().swap(pixels_);
      released_ = true;
    }
    return id_;
  }
  glBindTexture(GL_TEXTURE_2D, id_);
  if (dirty_bottom_ > dirty_top_) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirty_top_, width_, dirty_bottom_ - dirty_top_, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels_.data() + static_cast<size_t>(dirty_top_) * width_ * 4);
    dirty_top_ = dirty_bottom_ = 0;
  }
  return id_;
}

void Texture::LetGoOfPixelsAfterUpload() {
  std::lock_guard<std::mutex> lock(mutex_);
  let_go_ = true;
}

bool Texture::Lost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_ && generation_ != g_generation.load();
}

size_t Texture::PixelBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pixels_.size();
}

void Texture::WritePixels(int x, int y, int width, int height, const uint8_t* rgba) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (released_) return;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, width_), y1 = std::min(y + height, height_);
  if (x0 >= x1 || y0 >= y1) return;
  for (int row = y0; row < y1; ++row) {
    std::memcpy(&pixels_[(static_cast<size_t>(row) * width_ + x0) * 4],
                rgba + (static_cast<size_t>(row - y) * width + (x0 - x)) * 4,
                static_cast<size_t>(x1 - x0) * 4);
  }
  if (dirty_bottom_ <= dirty_top_) {
    dirty_top_ = y0;
    dirty_bottom_ = y1;
  } else {
    dirty_top_ = std::min(dirty_top_, y0);
    dirty_bottom_ = std::max(dirty_bottom_, y1);
  }
}

uint32_t Texture::PixelAt(int x, int y) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (released_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void Texture::NewContextGeneration() {
  ++g_generation;
  std::lock_guard<std::mutex> lock(g_released_mutex);
  g_released.clear();
}

void Texture::DeleteReleased() {
  std::vector<GLuint> ids;
  {
    std::lock_guard<std::mutex> lock(g_released_mutex);
    ids.swap(g_released);
  }
  if (!ids.empty()) glDeleteTextures(static_cast<GLsizei>(ids.size()), ids.data());
}

}  // namespace platform
