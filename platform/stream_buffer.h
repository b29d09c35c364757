#pragma once
// A GL buffer written anew by every draw call (bone matrices, polygon vertices): each write goes
// to a fresh range that no queued draw reads, mapped without waiting for the renderer; when the
// buffer is full its storage is orphaned and writing starts over. Main thread with a context.
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

namespace platform {

class StreamBuffer {
 public:
  StreamBuffer(GLenum target, size_t capacity) : target_(target), capacity_(capacity) {}
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  // Copies bytes into the buffer at an offset aligned to alignment, keeping reserve bytes from
  // there on for the draw (reserve at least bytes; a uniform block is read in its whole size);
  // the buffer stays bound to the target. Returns the offset, or -1 when the data is larger
  // than the buffer or the GL refuses the mapping.
  long Write(const void* data, size_t bytes, size_t alignment, size_t reserve = 0);
  // The buffer object (made at the first write or call; remade for a new context).
  GLuint buffer();

 private:
  void Ensure();

  GLenum target_;
  size_t capacity_;
  size_t offset_ = 0;
  GLuint buffer_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace platform
