#pragma once
// 2D drawing into the back buffer. Coordinates are screen pixels, origin top-left, y down; a
// rectangle given by corners (x1, y1)-(x2, y2) covers x1 <= x < x2, y1 <= y < y2. Images are
// sampled nearest and never read outside their own (sub-)rectangle, so one-pixel strips of a
// skin can be stretched without bleeding.
//
// Drawing state (blend mode, brightness, draw area) persists until changed, as set by the last
// call on the main thread. The alpha of a Color is not used by drawing: the blend mode's
// parameter sets the opacity. Draw calls are made on the main thread only; elsewhere they do
// nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/color.h"

namespace platform {

enum class BlendMode {
  kNone = 0,            // opaque; images drawn with transparency still use their alpha
  kAlpha = 1,           // alpha blending, opacity = param / 255
  kAdd = 2,             // additive: destination + source x param / 255
  kInvertSource = 3,    // the source's colours inverted, alpha-blended with opacity param / 255
};

// Blend mode and its parameter (0 ... 255; clamped).
void SetBlendMode(BlendMode mode, int param);
BlendMode GetBlendMode();
int GetBlendParam();

// Brightness of red, green and blue (0 ... 255, 255 = unchanged): every colour drawn is
// multiplied by it (the tint of images and text too).
void SetBrightness(int red, int green, int blue);
void GetBrightness(int* red, int* green, int* blue);

// Limits drawing to the rectangle (x1, y1)-(x2, y2) (clamped to the screen).
void SetClipRect(int x1, int y1, int x2, int y2);
// Drawing to the whole screen again.
void ResetClipRect();
void GetClipRect(int* x1, int* y1, int* x2, int* y2);

// Whole image with its top-left corner at (x, y). transparent: use the image's alpha.
void DrawImage(int x, int y, int handle, bool transparent);
// Source rectangle (src_x, src_y, src_w, src_h) of the image, unscaled, at (x, y).
void DrawImageRegion(int x, int y, int src_x, int src_y, int src_w, int src_h, int handle,
                   bool transparent);
// Whole image stretched over (x1, y1)-(x2, y2).
void DrawImageStretched(int x1, int y1, int x2, int y2, int handle, bool transparent);
// Source rectangle of the image stretched over (x1, y1)-(x2, y2).
void DrawImageRegionStretched(int x1, int y1, int x2, int y2, int src_x, int src_y, int src_w,
                         int src_h, int handle, bool transparent);
void DrawImageRegionStretchedF(float x1, float y1, float x2, float y2, int src_x, int src_y,
                          int src_w, int src_h, int handle, bool transparent);

// Filled box over (x1, y1)-(x2, y2), or its one-pixel outline when fill is false.
void DrawRectangle(int x1, int y1, int x2, int y2, Color color, bool fill);
// Filled circle (or a one-pixel ring) of the given radius around (x, y): the pixels whose
// centres lie within radius + 0.5 of (x + 0.5, y + 0.5).
void DrawCircle(int x, int y, int radius, Color color, bool fill);
// One-pixel line from (x1, y1) to (x2, y2), the end point excluded.
void DrawLine(int x1, int y1, int x2, int y2, Color color);

// Saves the rectangle (x1, y1)-(x2, y2) of the back buffer (what was drawn since the last
// Clear; between Flip and Clear that is the frame just presented) as a PNG file. 0 on success, -1 when the file cannot be written (nothing is created).
int SaveScreenPng(const std::string& path, int x1, int y1, int x2, int y2);
int SaveScreenPng(const std::wstring& path, int x1, int y1, int x2, int y2);
// Reads back the rectangle of the back buffer as RGBA bytes, top row first. Empty on failure.
std::vector<uint8_t> ReadScreenPixels(int x, int y, int width, int height);

}  // namespace platform
