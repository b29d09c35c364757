#pragma once
// The connecting screen in the client's default 800 x 600 window: its message line starts at
// (40, 40) over the screen's background. "接続中..." ends left of x = 110; the message of a
// connection error runs on to the right of it.
#include "tests/support/client/png_pixels.h"

inline constexpr Rgb kScreenBackground{157, 212, 187};
inline constexpr PixelRect kMessageTail{110, 40, 300, 60};
// Below the message's first rows and left of the cancel button: only the background.
inline constexpr PixelRect kBelowTheMessage{40, 120, 490, 520};

// The cancel button, bottom right.
inline constexpr int kCancelX = 710, kCancelY = 545;

// True when the message line shows text right of where "接続中..." ends: a connection error.
inline bool ShowsConnectionError(const PngPixels& shot) {
  return shot.width() > 0 && kMessageTail.Area() - shot.CountNear(kMessageTail, kScreenBackground) >= 40;
}

// Where "接続中..." stands.
inline constexpr PixelRect kConnectingText{40, 40, 110, 60};

// True when the message line shows "接続中..." over the screen's background and nothing right of
// it: the screen of a connection under way.
inline bool ShowsConnecting(const PngPixels& shot) {
  return shot.width() > 0 &&
         kConnectingText.Area() - shot.CountNear(kConnectingText, kScreenBackground) >= 40 &&
         !ShowsConnectionError(shot) &&
         shot.CountNear(kBelowTheMessage, kScreenBackground) >= kBelowTheMessage.Area() * 9 / 10;
}
