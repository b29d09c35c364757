/*
 * Turns a PNG into raw RGB by running convert to write a binary PPM, then parses its header and
 * copies the pixel bytes. At and CountNear read that row-major buffer at three bytes per pixel, so
 * pixel (x, y) starts at (y * width + x) * 3.
 */
#include "tests/support/client/png_pixels.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/tied_child.h"

std::optional<PngPixels> PngPixels::Read(const std::filesystem::path& png) {
  // A binary PPM with one byte per channel: "P6", width, height, 255, one whitespace, pixels.
  // Tied to this process, and ended at a limit: a converter that hangs gives no picture.
  const TiedRun run = RunTied({.argv = {"convert", png.string(), "-depth", "8", "ppm:-"},
                               .fds = {TiedChildSpec::Open{2, "/dev/null", O_WRONLY}}},
                              std::chrono::seconds(60), true);
  if (run.ExitCode() != 0) return std::nullopt;
  const std::string& data = run.output;

  std::istringstream header(data);
  std::string magic;
  int width = 0, height = 0, max = 0;
  header >> magic >> width >> height >> max;
  if (!header || magic != "P6" || max != 255 || width <= 0 || height <= 0) return std::nullopt;
  // The stream stops right after the 255; the single whitespace that follows is skipped, so the
  // pixels start one byte later.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  // Output that is too short gives no image rather than a read past its end.
  if (data.size() < start + size) return std::nullopt;
  PngPixels image;
  image.width_ = width;
  image.height_ = height;
  image.rgb_.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                    data.begin() + static_cast<std::ptrdiff_t>(start + size));
  return image;
}

Rgb PngPixels::At(int x, int y) const {
  // Reads out of range give -1 in each channel instead of reading outside rgb_; CountNear clips
  // its rectangle, so it never asks for them.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{-1, -1, -1};
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3;
  return Rgb{rgb_[at], rgb_[at + 1], rgb_[at + 2]};
}

int PngPixels::CountNear(int x0, int y0, int x1, int y1, Rgb colour, int tolerance) const {
  int count = 0;
  // The rectangle is clipped to the image: from (-5, 0) to (10, 2) on a 4 x 4 image, it covers x 0
  // to 3 on rows 0 and 1, at most 8 pixels.
  for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) {
      const Rgb p = At(x, y);
      if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
          std::abs(p.b - colour.b) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

std::string ToString(const Rgb& colour) {
  return "(" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " +
         std::to_string(colour.b) + ")";
}
