#include "client/ui/draw_frame.h"

#include "platform/draw2d.h"

namespace {

int Handle(const std::shared_ptr<ImageHandle>& piece) { return piece ? piece->handle() : -1; }

void Corner(const std::shared_ptr<ImageHandle>& piece, int x, int y) {
  if (Handle(piece) >= 0) platform::DrawImage(x, y, piece->handle(), true);
}

void Stretch(const std::shared_ptr<ImageHandle>& piece, int sw, int sh, int x1, int y1, int x2,
             int y2) {
  if (Handle(piece) >= 0) {
    platform::DrawImageRegionStretched(x1, y1, x2, y2, 0, 0, sw, sh, piece->handle(), true);
  }
}

}  // namespace

void DrawFrame(const ImagePieces& p, int32_t c, int32_t x, int32_t y, int32_t width,
               int32_t height) {
  const int r = x + width;
  const int b = y + height;
  Corner(p[0], x, y);
  Corner(p[1], r - c, y);
  Corner(p[2], x, b - c);
  Corner(p[3], r - c, b - c);
  Stretch(p[1], 1, c, x + c, y, r - c, y + c);      // top edge
  Stretch(p[3], 1, c, x + c, b - c, r - c, b);      // bottom edge
  Stretch(p[2], c, 1, x, y + c, x + c, b - c);      // left edge
  Stretch(p[3], c, 1, r - c, y + c, r, b - c);      // right edge
  Stretch(p[3], 1, 1, x + c, y + c, r - c, b - c);  // centre
}
