// Makes the interface skin images of the runnable tree:
//   make_gui_skins <images folder> <font file>
// Framed skins are sheets of 2 x 2 (or 3 x 3) pieces that the client stretches: the first
// column of the top-right piece is the top edge, the first row of the bottom-left piece the
// left edge, the top-left pixel of the bottom-right piece the inside. So every frame is a
// rounded rectangle whose corners stay inside their pieces, shaded by the distance from its
// edge and by the distance from the top and bottom only: the cross-sections that are stretched
// match the corners they meet.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/gui_resources/skin_canvas.h"

namespace {

using skins::Canvas;
using skins::Mix;
using skins::Rgba;
using skins::SmoothStep;

struct FrameStyle {
  float radius = 6;
  float border_width = 1.2f;
  Rgba border;
  Rgba edge_fill;     // fill next to the border
  Rgba fill;          // fill deep inside: the skin's centre colour
  float edge_depth = 6;  // how far the edge fill fades into the fill
  Rgba top_light{255, 255, 255, 0};  // added towards the top edge
  float top_depth = 8;
  Rgba bottom_shade{0, 0, 0, 0};  // added towards the bottom edge
  float bottom_depth = 5;
  float inset = 0.5f;  // distance of the shape from the sheet's border
  Rgba shadow{0, 0, 0, 0};  // soft outline just outside the shape
};

// A rounded frame filling a sheet of width x height.
Canvas Frame(int width, int height, const FrameStyle& s) {
  Canvas canvas(width, height);
  const float x0 = s.inset, y0 = s.inset;
  const float w = width - 2 * s.inset, h = height - 2 * s.inset;
  if (s.shadow.a > 0) {
    canvas.FillShape(
        [&](float px, float py) {
          return skins::RoundedRectDistance(px, py, x0, y0, w, h, s.radius) - s.inset;
        },
        [&](float, float, float depth) {
          Rgba c = s.shadow;
          c.a *= 1 - SmoothStep(0, s.inset, depth);
          return c;
        });
  }
  canvas.FillShape(
      [&](float px, float py) { return skins::RoundedRectDistance(px, py, x0, y0, w, h, s.radius); },
      [&](float, float py, float depth) {
        if (depth < s.border_width) return s.border;
        Rgba c = Mix(s.edge_fill, s.fill, SmoothStep(s.border_width, s.edge_depth, depth));
        const float from_top = py - y0, from_bottom = y0 + h - py;
        const float light = s.top_light.a * (1 - SmoothStep(0, s.top_depth, from_top));
        c = Mix(c, Rgba{s.top_light.r, s.top_light.g, s.top_light.b, c.a}, light);
        const float shade = s.bottom_shade.a * (1 - SmoothStep(0, s.bottom_depth, from_bottom));
        c = Mix(c, Rgba{s.bottom_shade.r, s.bottom_shade.g, s.bottom_shade.b, c.a}, shade);
        return c;
      });
  return canvas;
}

// The balloon sheet: 3 x 3 pieces of 24. A rounded box over the top two rows of pieces with a
// tail under the middle of its bottom edge, reaching into the middle piece of the bottom row.
Canvas Balloon() {
  Canvas canvas(72, 72);
  const Rgba border{104, 116, 138, 1};
  const Rgba fill{255, 255, 255, 0.96f};
  const Rgba edge{244, 247, 252, 0.96f};
  auto distance = [](float px, float py) {
    const float box = skins::RoundedRectDistance(px, py, 0.5f, 0.5f, 71, 47.5f, 10);
    const float tail = skins::TriangleDistance(px, py, 24, 32, 48, 32, 36, 66);
    return std::min(box, tail);
  };
  canvas.FillShape(distance, [&](float, float, float depth) {
    if (depth < 1.3f) return border;
    return Mix(edge, fill, SmoothStep(1.3f, 5, depth));
  });
  return canvas;
}

// The console tab's icon: a prompt sign on a dark rounded square.
Canvas ScriptIcon() {
  Canvas canvas(16, 16);
  canvas.FillShape(
      [](float px, float py) { return skins::RoundedRectDistance(px, py, 0.5f, 0.5f, 15, 15, 3.5f); },
      [](float, float py, float depth) {
        const Rgba top{78, 92, 112, 1}, bottom{46, 56, 72, 1};
        if (depth < 1) return Rgba{30, 36, 48, 1};
        return Mix(top, bottom, py / 16);
      });
  // ">" as two thick strokes and "_" as a bar.
  auto stroke = [&](float ax, float ay, float bx, float by) {
    canvas.FillShape(
        [=](float px, float py) {
          const float ex = bx - ax, ey = by - ay;
          const float t = std::clamp(((px - ax) * ex + (py - ay) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
          const float dx = px - ax - ex * t, dy = py - ay - ey * t;
          return std::sqrt(dx * dx + dy * dy) - 0.9f;
        },
        [](float, float, float) { return Rgba{250, 252, 255, 1}; });
  };
  stroke(4, 4.5f, 7.5f, 8);
  stroke(7.5f, 8, 4, 11.5f);
  stroke(9, 11.5f, 12.5f, 11.5f);
  return canvas;
}

// The program's window icon: a white speech bubble on a rounded square of the screens' green.
Canvas ProgramIcon() {
  Canvas canvas(32, 32);
  canvas.FillShape(
      [](float px, float py) { return skins::RoundedRectDistance(px, py, 0.5f, 0.5f, 31, 31, 7); },
      [](float, float py, float depth) {
        if (depth < 1.2f) return Rgba{70, 120, 100, 1};
        return Mix(Rgba{177, 228, 205, 1}, Rgba{137, 192, 167, 1}, py / 32);
      });
  canvas.FillShape(
      [](float px, float py) {
        const float box = skins::RoundedRectDistance(px, py, 5, 6, 22, 15, 5);
        const float tail = skins::TriangleDistance(px, py, 10, 20, 17, 20, 9, 27);
        return std::min(box, tail);
      },
      [](float, float, float depth) {
        return depth < 1 ? Rgba{60, 80, 100, 1} : Rgba{255, 255, 255, 1};
      });
  return canvas;
}

// The loading animation: five frames of 145 x 23 in one column: "Now Loading" and five dots,
// one of which lights up in turn.
bool Loading(const std::string& font_path, Canvas* sheet) {
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face;
  if (FT_New_Face(library, font_path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, 14);
  const std::string text = "Now Loading";
  for (int frame = 0; frame < 5; ++frame) {
    const int top = frame * 23;
    int pen = 8;
    const int baseline = top + 5 + static_cast<int>(face->size->metrics.ascender >> 6) - 1;
    for (char ch : text) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) != 0) continue;
      const FT_Bitmap& b = face->glyph->bitmap;
      const int gx = pen + face->glyph->bitmap_left, gy = baseline - face->glyph->bitmap_top;
      // A soft shadow one pixel down, then the letter.
      sheet->DrawCoverage(gx, gy + 1, b.width, b.rows, b.buffer, b.pitch, Rgba{40, 90, 80, 0.45f});
      sheet->DrawCoverage(gx, gy, b.width, b.rows, b.buffer, b.pitch, Rgba{255, 255, 255, 1});
      pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    for (int dot = 0; dot < 5; ++dot) {
      const float cx = 100.5f + dot * 8.5f, cy = top + 12.0f;
      const bool lit = dot == frame;
      const float radius = lit ? 3.2f : 2.4f;
      const Rgba color = lit ? Rgba{255, 255, 255, 1} : Rgba{255, 255, 255, 0.45f};
      sheet->FillShape(
          [=](float px, float py) { return std::hypot(px - cx, py - cy) - radius; },
          [=](float, float, float) { return color; });
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

bool Save(const Canvas& canvas, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  if (!canvas.SavePng(path.string())) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <images folder> <font file>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path images = argv[1];
  const std::filesystem::path gui = images / "gui";
  bool ok = true;

  // Boards and the chat box are drawn additively: dark, translucent glass that lightens what
  // lies behind it, with a bright rim.
  FrameStyle board;
  board.radius = 9;
  board.border_width = 1.4f;
  board.border = {170, 198, 224, 0.95f};
  board.edge_fill = {84, 104, 126, 0.9f};
  board.fill = {40, 50, 64, 0.85f};
  board.edge_depth = 9;
  board.top_light = {120, 140, 160, 0.6f};
  board.top_depth = 12;
  ok &= Save(Frame(48, 48, board), gui / "gui_board_bg.png");

  FrameStyle chat = board;
  chat.border = {150, 190, 236, 0.95f};
  chat.edge_fill = {62, 88, 128, 0.9f};
  chat.fill = {30, 44, 70, 0.85f};
  ok &= Save(Frame(48, 48, chat), gui / "gui_inputbox_bg.png");

  // Buttons (and list thumbs): light, slightly raised.
  FrameStyle button;
  button.radius = 5;
  button.border = {96, 122, 148, 1};
  button.edge_fill = {250, 252, 255, 1};
  button.fill = {234, 240, 247, 1};
  button.edge_depth = 4;
  button.top_light = {255, 255, 255, 0.8f};
  button.top_depth = 6;
  button.bottom_shade = {196, 208, 222, 0.9f};
  button.bottom_depth = 5;
  button.inset = 1;
  button.shadow = {20, 30, 45, 0.25f};
  ok &= Save(Frame(24, 24, button), gui / "gui_button_base.png");

  // The text box: white with a faint inner shadow at the top.
  FrameStyle input;
  input.radius = 4;
  input.border = {132, 144, 162, 1};
  input.edge_fill = {240, 243, 247, 1};
  input.fill = {255, 255, 255, 1};
  input.edge_depth = 3;
  input.top_light = {222, 228, 236, 0.9f};
  input.top_depth = 4;
  ok &= Save(Frame(24, 24, input), gui / "gui_inputbox_input_bg.png");

  // The candidate window: warm white.
  FrameStyle ime = input;
  ime.border = {118, 128, 150, 1};
  ime.edge_fill = {246, 246, 238, 1};
  ime.fill = {253, 253, 247, 1};
  ime.top_light = {255, 255, 255, 0};
  ime.shadow = {20, 30, 45, 0.2f};
  ime.inset = 1;
  ok &= Save(Frame(24, 24, ime), gui / "gui_inputbox_ime_bg.png");

  // Name tips carry white text: dark and translucent.
  FrameStyle tip;
  tip.radius = 6;
  tip.border = {255, 255, 255, 0.6f};
  tip.edge_fill = {48, 60, 78, 0.82f};
  tip.fill = {26, 34, 46, 0.78f};
  tip.edge_depth = 5;
  tip.top_light = {90, 106, 128, 0.5f};
  tip.top_depth = 7;
  ok &= Save(Frame(24, 24, tip), gui / "gui_name_tip_base.png");

  // Chat tabs: the selected one bright, the others greyed.
  FrameStyle tab;
  tab.radius = 5;
  tab.border = {112, 128, 150, 1};
  tab.edge_fill = {255, 255, 255, 1};
  tab.fill = {244, 247, 251, 1};
  tab.edge_depth = 4;
  tab.top_light = {255, 255, 255, 0.7f};
  tab.top_depth = 6;
  ok &= Save(Frame(24, 24, tab), gui / "gui_inputbox_tab_bg.png");
  FrameStyle inactive = tab;
  inactive.border = {136, 146, 162, 1};
  inactive.edge_fill = {214, 220, 228, 1};
  inactive.fill = {194, 202, 213, 1};
  inactive.top_light = {232, 236, 242, 0.7f};
  ok &= Save(Frame(24, 24, inactive), gui / "gui_inputbox_tab_inactive_bg.png");

  ok &= Save(ScriptIcon(), gui / "gui_inputbox_tab_script_icon.png");
  ok &= Save(Balloon(), gui / "gui_balloon_base.png");

  Canvas loading(145, 115);
  if (!Loading(argv[2], &loading)) {
    std::fprintf(stderr, "cannot read the font %s\n", argv[2]);
    ok = false;
  }
  ok &= Save(loading, images / "loading.png");
  ok &= Save(ProgramIcon(), images / "icon.png");
  return ok ? 0 : 1;
}
