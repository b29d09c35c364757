/*
 * Keeps the fonts made by CreateFont in a process-wide, mutex-guarded table keyed by integer
 * handles, and answers the measuring and drawing calls through it. A face name goes to the
 * registry for a file, a FontFace is opened for that file, and the table returns a handle. Each
 * call looks its handle up and holds the returned shared pointer for its whole run, so a
 * DeleteFont on another thread cannot free a face while it is being measured or drawn. Drawing
 * turns the clip and the current draw state into a scissor and a blend, then batches one quad per
 * glyph bitmap.
 */
#include "platform/font.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/unicode.h"
#include "platform/batch2d.h"
#include "platform/draw_state.h"
#include "platform/font_face.h"
#include "platform/font_registry.h"
#include "platform/window.h"

namespace platform {
namespace {

// Handles start at 1 and next_ only grows, so a deleted handle is never given to a later font and
// stays invalid.
class FontTable {
 public:
  static FontTable& Instance() {
    static FontTable table;
    return table;
  }
  int Add(std::shared_ptr<FontFace> face) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int handle = next_++;
    fonts_[handle] = std::move(face);
    return handle;
  }
  // Returns a shared copy, so the caller keeps the face alive even if it is removed meanwhile; an
  // unknown handle gives nullptr.
  std::shared_ptr<FontFace> Find(int handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fonts_.find(handle);
    return it == fonts_.end() ? nullptr : it->second;
  }
  void Remove(int handle) {
    // Declared before the lock so that the face, if this was its last owner, is destroyed after
    // the lock is released and its FreeType teardown runs outside the table's lock.
    std::shared_ptr<FontFace> last;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fonts_.find(handle);
    if (it == fonts_.end()) return;
    last = std::move(it->second);
    fonts_.erase(it);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<int, std::shared_ptr<FontFace>> fonts_;
  int next_ = 1;
};

}  // namespace

bool RegisterFontFile(const std::string& path) { return FontRegistry::Instance().RegisterFile(path); }

bool RegisterFontFile(const std::wstring& path) {
  return RegisterFontFile(unicode::Utf16ToUtf8(path));
}

void RegisterFontFace(const std::wstring& face_name, const std::string& path) {
  FontRegistry::Instance().RegisterFace(face_name, path);
}

std::string FindFontFile(const std::wstring& face_name) {
  return FontRegistry::Instance().Find(face_name);
}

// Returns -1 for an unregistered name or a file FreeType cannot open at that size; an empty name
// resolves to the registry's first file.
int CreateFont(const std::wstring& face_name, int size, int thickness, FontType type) {
  const std::string path = FontRegistry::Instance().Find(face_name);
  if (path.empty()) return -1;
  std::unique_ptr<FontFace> face = FontFace::Open(path, size, thickness, type);
  if (!face) return -1;
  return FontTable::Instance().Add(std::shared_ptr<FontFace>(std::move(face)));
}

void DeleteFont(int font) { FontTable::Instance().Remove(font); }

bool IsValidFont(int font) { return FontTable::Instance().Find(font) != nullptr; }

int GetCharWidth(char32_t ch, int font) {
  std::shared_ptr<FontFace> face = FontTable::Instance().Find(font);
  return face ? face->Advance(ch) : 0;
}

int GetTextWidth(const std::wstring& text, int font) {
  std::shared_ptr<FontFace> face = FontTable::Instance().Find(font);
  if (!face) return 0;
  int width = 0;
  for (wchar_t ch : text) width += face->Advance(static_cast<char32_t>(ch));
  return width;
}

std::vector<int> GetCharWidths(const std::wstring& text, int font) {
  // Sized before the lookup so an invalid font still gives one zero per character.
  std::vector<int> widths(text.size(), 0);
  std::shared_ptr<FontFace> face = FontTable::Instance().Find(font);
  if (!face) return widths;
  for (size_t i = 0; i < text.size(); ++i) widths[i] = face->Advance(static_cast<char32_t>(text[i]));
  return widths;
}

int GetFontLineHeight(int font) {
  std::shared_ptr<FontFace> face = FontTable::Instance().Find(font);
  return face ? face->line_height() : 0;
}

int GetFontSize(int font) {
  std::shared_ptr<FontFace> face = FontTable::Instance().Find(font);
  return face ? face->size() : 0;
}

void DrawText(int x, int y, const std::wstring& text, Color color, int font) {
  if (!IsMainThread()) return;
  std::shared_ptr<FontFace> face = FontTable::Instance().Find(font);
  if (!face) return;
  // The clip becomes a scissor of x, y, width, height: a clip of (10, 20)-(110, 60) gives {10, 20,
  // 100, 40}, and an empty or inverted clip draws nothing.
  int area_x1 = 0, area_y1 = 0, area_x2 = 0, area_y2 = 0;
  GetClipRect(&area_x1, &area_y1, &area_x2, &area_y2);
  const PixelRect scissor{area_x1, area_y1, area_x2 - area_x1, area_y2 - area_y1};
  if (scissor.width <= 0 || scissor.height <= 0) return;
  const ResolvedBlend blend = ResolveBlend(CurrentDrawState(), color, true);
  const int baseline = y + face->ascender();
  // Only what falls inside the clip is drawn: a glyph left of it is only measured (no glyph
  // reaches further left than twice the font's size from its pen), and the text ends at its right
  // edge, however long it is.
  const int64_t reach = 2 * int64_t{face->size()};
  int64_t pen = x;
  for (wchar_t ch : text) {
    if (pen >= area_x2) break;
    if (pen + reach < area_x1) {
      pen += face->Advance(static_cast<char32_t>(ch));
      continue;
    }
    const FontFace::Glyph* glyph = face->GetGlyph(static_cast<char32_t>(ch));
    // Control characters give no glyph and do not move the pen.
    if (glyph == nullptr) continue;
    if (glyph->has_bitmap) {
      const PixelRect& r = glyph->slot.rect;
      SourceSampling sampling;
      // The glyph's rectangle in its page is the image and all of it is the source, so its texture
      // coordinates are clamped half a pixel inside the glyph.
      ComputeSourceSampling(GlyphAtlas::kPageSize, GlyphAtlas::kPageSize, r,
                            PixelRect{0, 0, r.width, r.height}, &sampling);
      const float gx = static_cast<float>(pen + glyph->left);
      const float gy = static_cast<float>(baseline - glyph->top);
      Batch2D::Instance().AddQuad(gx, gy, gx + r.width, gy + r.height, glyph->slot.page, sampling,
                                  blend, scissor);
    }
    pen += glyph->advance;
  }
}

}  // namespace platform
