#include "client/ui/list_scrolling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Truncates toward zero; values out of range saturate instead of being undefined.
int32_t TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ListScrollMax(int64_t content_height, int32_t visible_height) {
  return Saturate(std::max<int64_t>(content_height - visible_height, 0));
}

ListThumb ComputeListThumb(int64_t content_height, int32_t visible_height, int32_t scroll_y,
                           int32_t scroll_max) {
  ListThumb thumb;
  // Content of height 0 can only exceed a negative visible height; it would divide by zero.
  if (content_height <= visible_height || content_height == 0) return thumb;
  const int64_t v = visible_height;
  thumb.height = Saturate(std::max<int64_t>(v * v / content_height, 24));
  if (scroll_max > 0) {
    thumb.y = TruncateToInt(static_cast<double>(scroll_y) / scroll_max *
                            static_cast<double>(v - thumb.height));
  }
  return thumb;
}

int32_t ScrollFromThumbDrag(int64_t thumb_top, int32_t visible_height, int32_t thumb_height,
                            int32_t scroll_max) {
  const int64_t track = int64_t{visible_height} - thumb_height;
  if (track <= 0 || scroll_max <= 0) return 0;
  const double scroll = static_cast<double>(thumb_top) / static_cast<double>(track) * scroll_max;
  return ClampScroll(TruncateToInt(scroll), scroll_max);
}

int32_t ClampScroll(int64_t scroll_y, int32_t scroll_max) {
  return Saturate(std::clamp<int64_t>(scroll_y, 0, std::max(scroll_max, 0)));
}
