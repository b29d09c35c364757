#pragma once
// The title screen in the client's default 800 x 600 window: the host field's white box, right
// of the host's text, and the connect button's face, left of its label.
#include "tests/support/client/png_pixels.h"

inline constexpr PixelRect kHostFieldBlank{390, 285, 490, 297};
inline constexpr PixelRect kConnectButtonFace{354, 336, 384, 344};
inline constexpr Rgb kHostFieldColour{255, 255, 255};
inline constexpr Rgb kConnectButtonColour{234, 240, 247};

// True when the shot shows the title's host field and connect button (nine in ten pixels of
// each box in its colour).
inline bool ShowsTitle(const PngPixels& shot) {
  return shot.CountNear(kHostFieldBlank, kHostFieldColour) >= kHostFieldBlank.Area() * 9 / 10 &&
         shot.CountNear(kConnectButtonFace, kConnectButtonColour) >= kConnectButtonFace.Area() * 9 / 10;
}
