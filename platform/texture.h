#pragma once
// An RGBA texture of the kit with its pixels kept in memory: made on any thread, uploaded to
// OpenGL on the main thread when first bound (and again after the context was remade), and
// deleted on the main thread after its last user let go.
#include <epoxy/gl.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

class Texture {
 public:
  Texture(int width, int height, std::vector<uint8_t> rgba);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // The GL texture, uploaded or refreshed first when needed. Main thread with a context.
  GLuint Bind();
  // Replaces a rectangle of the pixels (rows of width * 4 bytes); the GL copy follows at the
  // next Bind.
  void WritePixels(int x, int y, int width, int height, const uint8_t* rgba);
  // A copy of one pixel (RGBA), for tests and readers; 0 once the pixels were let go of.
  uint32_t PixelAt(int x, int y) const;

  // The pixels go once they are uploaded: the GL copy is then the only one. When a new context
  // makes that copy stale, Bind gives 0 and Lost is true, and the owner makes the texture anew
  // from its file. For pictures that nothing writes to or reads back (a model's).
  void LetGoOfPixelsAfterUpload();
  bool Lost() const;
  // The bytes of the pixels held outside the GL.
  size_t PixelBytes() const;

  // Called when a context is made or ended: every GL name of an older context is stale.
  static void NewContextGeneration();
  // Deletes the GL names of textures that went away (main thread, with the context current).
  static void DeleteReleased();

 private:
  const int width_;
  const int height_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> pixels_;
  GLuint id_ = 0;
  int generation_ = -1;
  // Rows that changed since the last upload: [dirty_top_, dirty_bottom_).
  int dirty_top_ = 0;
  int dirty_bottom_ = 0;
  bool let_go_ = false;    // LetGoOfPixelsAfterUpload
  bool released_ = false;  // the pixels are gone: only the GL copy of generation_ holds them
};

}  // namespace platform
