#pragma once
// Fonts of the kit, rendered with FreeType. A font file is registered once (the stand-in of a
// private font resource); fonts are then made by face name. Every character is drawn at a whole
// pixel advance, so the width of a text is exactly the sum of its characters' widths and the
// pen after drawing a text stands at x + that width. Fonts can be made and measured on any
// thread; drawing happens on the main thread only (glyphs go into a texture atlas).
#include <string>
#include <vector>

#include "platform/color.h"

namespace platform {

enum class FontType {
  kNormal = 0,        // one-bit glyphs
  kEdge = 1,          // drawn like kNormal (no edge is drawn by this kit)
  kAntialiasing = 2,  // 256-level glyphs
};

// Registers a font file: its family names (as FreeType reports them, e.g. "UmePlus P Gothic")
// become face names that CreateFont accepts. true on success, false (logged by the caller) when
// the file cannot be read as a font. Registering a file twice is harmless.
bool RegisterFontFile(const std::string& path);
bool RegisterFontFile(const std::wstring& path);
// Maps a further face name to a registered or readable font file.
void RegisterFontFace(const std::wstring& face_name, const std::string& path);
// The file registered for a face name, empty when none.
std::string FindFontFile(const std::wstring& face_name);

// Makes a font: face name, pixel size (the em height in pixels), thickness 0-9 (7 and above
// draw bold), type. Returns a handle, or -1 when the face is not registered or cannot be
// loaded. An empty face name takes the first registered face.
int CreateFont(const std::wstring& face_name, int size, int thickness, FontType type);
void DeleteFont(int font);
bool IsValidFont(int font);

// Width in pixels of one character (its advance; 0 for control characters).
int GetCharWidth(char32_t ch, int font);
// Width in pixels of a text: the sum of GetCharWidth over its characters.
int GetTextWidth(const std::wstring& text, int font);
// The drawn widths of each character of a text, in order.
std::vector<int> GetCharWidths(const std::wstring& text, int font);
// Height of one row of the font (ascender + descender, rounded up); the pixel size for -1.
int GetFontLineHeight(int font);
// Size the font was made with.
int GetFontSize(int font);

// Draws a text with the top-left of its first cell at (x, y) in a colour (its alpha is not
// used; the blend mode sets the opacity). A line feed is not a line break here: it is skipped
// like every control character. Nothing is drawn for an invalid font.
void DrawText(int x, int y, const std::wstring& text, Color color, int font);

}  // namespace platform
