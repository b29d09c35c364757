#include "client/ui/draw_frame.h"

#include <algorithm>
#include <climits>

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
  // The measures come from scripts: the edges are computed wide and handed on within half the
  // int range, so neither this nor the kit's own differences of them overflow.
  const auto at = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2));
  };
  const int64_t l = x;
  const int64_t t = y;
  const int64_t r = l + width;
  const int64_t b = t + height;
  Corner(p[0], at(l), at(t));
  Corner(p[1], at(r - c), at(t));
  Corner(p[2], at(l), at(b - c));
  Corner(p[3], at(r - c), at(b - c));
  Stretch(p[1], 1, c, at(l + c), at(t), at(r - c), at(t + c));          // top edge
  Stretch(p[3], 1, c, at(l + c), at(b - c), at(r - c), at(b));          // bottom edge
  Stretch(p[2], c, 1, at(l), at(t + c), at(l + c), at(b - c));          // left edge
  Stretch(p[3], c, 1, at(r - c), at(t + c), at(r), at(b - c));          // right edge
  Stretch(p[3], 1, 1, at(l + c), at(t + c), at(r - c), at(b - c));      // centre
}
