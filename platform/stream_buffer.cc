#include "platform/stream_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/pass3d.h"

namespace platform {

void StreamBuffer::Ensure() {
  const uint32_t generation = GlGeneration();
  if (buffer_ != 0 && generation_ == generation) return;
  generation_ = generation;
  glGenBuffers(1, &buffer_);
  glBindBuffer(target_, buffer_);
  glBufferData(target_, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
  offset_ = 0;
}

GLuint StreamBuffer::buffer() {
  Ensure();
  return buffer_;
}

long StreamBuffer::Write(const void* data, size_t bytes, size_t alignment, size_t reserve) {
  reserve = std::max(reserve, bytes);
  if (bytes == 0 || reserve > capacity_) return -1;
  Ensure();
  glBindBuffer(target_, buffer_);
  size_t offset = (offset_ + alignment - 1) / alignment * alignment;
  if (offset + reserve > capacity_) {
    // Fresh storage: the draws queued so far keep reading the old one.
    glBufferData(target_, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
    offset = 0;
  }
  void* target = glMapBufferRange(target_, static_cast<GLintptr>(offset),
                                  static_cast<GLsizeiptr>(bytes),
                                  GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                      GL_MAP_INVALIDATE_RANGE_BIT);
  if (target == nullptr) return -1;
  std::memcpy(target, data, bytes);
  glUnmapBuffer(target_);
  offset_ = offset + reserve;
  return static_cast<long>(offset);
}

}  // namespace platform
