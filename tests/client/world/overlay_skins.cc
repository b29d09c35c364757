/*
 * Writes single-colour skin sheets into the world test tree and prepares the window fixture that
 * draws with them. WriteSheet paints a square grid of pieces, each in its own colour, and saves it
 * as a PNG; WriteOverlaySkins writes the tip (2 × 2 pieces of 12), balloon (3 × 3 of 24) and board
 * sheets, stopping at the first failure. OverlayWindowTest::SetUp relies on the suite having
 * written them first.
 */
#include "tests/client/world/overlay_skins.h"

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/font.h"
#include "tests/client/world/world_test_tree.h"

namespace worldtest {
namespace {

// A sheet of count x count pieces of `piece` pixels, piece i (row by row) in colours[i].
bool WriteSheet(const std::filesystem::path& path, int count, int piece,
                const std::vector<glm::ivec3>& colours) {
  // The tree links the run tree's files: replace the link, never write through it.
  std::error_code ec;
  // The error_code form keeps a missing file from being an error.
  std::filesystem::remove(path, ec);
  std::filesystem::create_directories(path.parent_path());
  SDL_Surface* sheet =
      SDL_CreateRGBSurfaceWithFormat(0, count * piece, count * piece, 32, SDL_PIXELFORMAT_RGBA32);
  if (sheet == nullptr) return false;
  // Piece i sits at column i % count, row i / count: with count 3 and piece 24, piece 5 fills x 48
  // to 71, y 24 to 47.
  for (int i = 0; i < count * count; ++i) {
    const SDL_Rect rect{(i % count) * piece, (i / count) * piece, piece, piece};
    const glm::ivec3& c = colours[static_cast<size_t>(i)];
    SDL_FillRect(sheet, &rect, SDL_MapRGBA(sheet->format, static_cast<Uint8>(c.r),
                                           static_cast<Uint8>(c.g), static_cast<Uint8>(c.b), 255));
  }
  // The surface is freed whether or not the save succeeded.
  const bool ok = IMG_SavePNG(sheet, path.string().c_str()) == 0;
  SDL_FreeSurface(sheet);
  return ok;
}

}  // namespace

bool WriteOverlaySkins() {
  const std::filesystem::path root = Tree();
  // Without a test tree no sheet is written.
  if (root.empty()) return false;
  const std::filesystem::path gui = root / "resources" / "images" / "gui";
  return WriteSheet(gui / "gui_name_tip_base.png", 2, 12, {kTipColours.begin(), kTipColours.end()}) &&
         WriteSheet(gui / "gui_balloon_base.png", 3, 24,
                    {kBalloonColours.begin(), kBalloonColours.end()}) &&
         WriteSheet(gui / "gui_board_bg.png", 2, 24, std::vector<glm::ivec3>(4, kBoardColour));
}

void OverlayWindowTest::SetUp() {
  WindowTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  // Checked only after the window setup, so a skipped test does not fail here.
  ASSERT_TRUE(skins_written_);
  platform::RegisterFontFile(std::string("/usr/share/fonts/truetype/umeplus/umeplus-p-gothic.ttf"));
}

}  // namespace worldtest
