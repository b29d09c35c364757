#pragma once
// The scrolling maths of a list: how far it may scroll, its thumb, and the scroll position a
// thumb drag gives. Every division is guarded: no size a script sets divides by zero.
#include <cstdint>

struct ListThumb {
  int32_t height = 0;
  int32_t y = 0;
  bool operator==(const ListThumb&) const = default;
};

// Largest scroll: the stack height minus the visible height, at least 0.
int32_t ListScrollMax(int64_t content_height, int32_t visible_height);

// The thumb of a list whose content is taller than its visible height: as tall as the visible
// share of the content (at least 24) and as far down the track as the scroll has gone; a list
// with no visible height still gets the smallest thumb. No thumb (0, 0) when everything fits,
// or when the content's height is 0 (it would divide by zero).
ListThumb ComputeListThumb(int64_t content_height, int32_t visible_height, int32_t scroll_y,
                           int32_t scroll_max);

// The scroll position for a thumb whose top the mouse has dragged to `thumb_top` pixels below
// the list's top. A track with no free length (the list no taller than its thumb) gives 0.
// The result lies within 0 ... scroll_max.
int32_t ScrollFromThumbDrag(int64_t thumb_top, int32_t visible_height, int32_t thumb_height,
                            int32_t scroll_max);

int32_t ClampScroll(int64_t scroll_y, int32_t scroll_max);
