#pragma once
// The mini map's status line in the client's default 800 x 600 window: its box runs from
// (668, 136) to (776, 154) under the text, and its last two rows hold no text. It shows the
// connection in its colour.
#include "tests/support/client/png_pixels.h"

inline constexpr PixelRect kStatusLine{680, 152, 770, 154};
inline constexpr Rgb kOnlineStatus{133, 211, 192};
inline constexpr Rgb kOfflineStatus{255, 163, 167};

// True when nine in ten pixels of the status line have that colour.
inline bool ShowsStatus(const PngPixels& shot, Rgb colour) {
  return shot.CountNear(kStatusLine, colour) >= kStatusLine.Area() * 9 / 10;
}
