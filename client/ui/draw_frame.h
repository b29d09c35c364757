#pragma once
// The four-piece frame that boards, buttons, list thumbs and the text input are drawn with:
// the corners of a 2 x 2 skin unscaled, the edges and the centre stretched from one-pixel
// strips of the pieces. Sets no blend mode; an empty piece draws nothing.
#include <cstdint>

#include "client/ui/image_handle.h"

void DrawFrame(const ImagePieces& pieces, int32_t corner, int32_t x, int32_t y, int32_t width,
               int32_t height);
