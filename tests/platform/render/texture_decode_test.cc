// Texture files as models bring them: images whose headers declare more than the kit takes are
// refused with their error line before anything is decoded (a PNG of a few hundred bytes that
// declares 16384 x 16384 would cost a gigabyte), formats the kit does not read are refused too,
// and the images it reads come out with their pixels, whatever form SDL decodes them to.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/image_size.h"
#include "platform/texture_decode.h"
#include "tests/support/peak_memory.h"
#include "tools/modelgen/file_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What SDL writes of a surface, through a writer of its own (PNG or BMP).
Bytes Saved(SDL_Surface* surface, const std::function<int(SDL_Surface*, SDL_RWops*)>& save) {
  Bytes out(1 << 16);
  SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
  EXPECT_EQ(save(surface, rw), 0) << SDL_GetError();
  out.resize(static_cast<size_t>(SDL_RWtell(rw)));
  SDL_RWclose(rw);
  SDL_FreeSurface(surface);
  return out;
}

// Two by two pixels: red, green with alpha 128, blue, white.
SDL_Surface* Rgba2x2() {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_RGBA32);
  const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255};
  for (int row = 0; row < 2; ++row) std::memcpy(static_cast<uint8_t*>(s->pixels) + row * s->pitch, pixels + row * 8, 8);
  return s;
}

// The same colours in an 8-bit palette (green opaque: BMP keeps no alpha).
SDL_Surface* Indexed2x2() {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 8, SDL_PIXELFORMAT_INDEX8);
  const SDL_Color colors[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  SDL_SetPaletteColors(s->format->palette, colors, 0, 4);
  for (int i = 0; i < 4; ++i) static_cast<uint8_t*>(s->pixels)[(i / 2) * s->pitch + i % 2] = static_cast<uint8_t>(i);
  return s;
}

SDL_Surface* Rgb2x2() {
  SDL_Surface* rgba = Rgba2x2();
  SDL_Surface* s = SDL_ConvertSurfaceFormat(rgba, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(rgba);
  return s;
}

Bytes Png(SDL_Surface* s) {
  return Saved(s, [](SDL_Surface* surface, SDL_RWops* rw) { return IMG_SavePNG_RW(surface, rw, 0); });
}
Bytes Bmp(SDL_Surface* s) {
  return Saved(s, [](SDL_Surface* surface, SDL_RWops* rw) { return SDL_SaveBMP_RW(surface, rw, 0); });
}

void Put32Big(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A real PNG whose header (with its checksum mended) declares another size; its pixel data stays
// that of two by two pixels.
Bytes PngDeclaring(uint32_t width, uint32_t height) {
  Bytes png = Png(Rgba2x2());
  Put32Big(png, 16, width);
  Put32Big(png, 20, height);
  Put32Big(png, 29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

// A JPEG of nothing but its start, a comment and a frame header of that size.
Bytes JpegDeclaring(uint16_t width, uint16_t height) {
  return {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0xFF, 0xC0, 0x00, 0x0B, 8,
          static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(width), 1, 1, 0x11, 0, 0xFF, 0xD9};
}

Bytes TgaDeclaring(uint16_t width, uint16_t height) {
  modelgen::Image image;
  image.width = image.height = 2;
  image.rgba.assign(16, 200);
  Bytes tga = modelgen::WriteTga(image);
  tga[12] = static_cast<uint8_t>(width);
  tga[13] = static_cast<uint8_t>(width >> 8);
  tga[14] = static_cast<uint8_t>(height);
  tga[15] = static_cast<uint8_t>(height >> 8);
  return tga;
}

constexpr size_t kGrowthBoundKiB = 32 * 1024;

TEST(TextureDecode, ImagesPastTheBoundsOrOfOtherFormatsAreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::string file_name;
    std::string reason;
  };
  const std::string too_large = " pixels is larger than 16384 on a side or 67108864 in all";
  const Case cases[] = {
      {"a PNG of 16384 x 16384", [] { return PngDeclaring(16384, 16384); }, "huge.png", "16384 x 16384" + too_large},
      {"a PNG one past a side", [] { return PngDeclaring(16385, 1); }, "wide.png", "16385 x 1" + too_large},
      {"a sphere map PNG of 65536 x 2", [] { return PngDeclaring(65536, 2); }, "s.spa", "65536 x 2" + too_large},
      {"a JPEG of 20000 x 20000", [] { return JpegDeclaring(20000, 20000); }, "p.jpg", "20000 x 20000" + too_large},
      {"a TGA of 65535 x 65535", [] { return TgaDeclaring(65535, 65535); }, "t.tga", "65535 x 65535" + too_large},
      {"a BMP of 9000 x 9000", [] {
         Bytes bmp = Bmp(Rgb2x2());
         for (size_t at : {18u, 22u}) {
           for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(9000 >> (8 * i));
         }
         return bmp;
       }, "b.bmp", "9000 x 9000" + too_large},
      {"a GIF", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, ';'}; }, "g.gif",
       "not a PNG, BMP, JPEG or TGA image"},
      {"a PNG cut inside its header", [] { Bytes png = Png(Rgba2x2()); png.resize(20); return png; }, "cut.png",
       "not a PNG, BMP, JPEG or TGA image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make();
    ASSERT_TRUE(peak_memory::ResetPeakResident());
    const size_t before = peak_memory::ResidentKiB();
    testing::internal::CaptureStdout();
    const platform::DecodedTexture decoded = platform::DecodeTextureImage(file, c.file_name);
    const std::string log = testing::internal::GetCapturedStdout();
    const size_t growth = peak_memory::PeakResidentKiB() - before;
    EXPECT_EQ(decoded.texture, nullptr);
    EXPECT_NE(log.find("ERROR: Cannot decode the texture " + c.file_name + ": " + c.reason), std::string::npos)
        << log;
    EXPECT_LT(growth, kGrowthBoundKiB);
  }
}

TEST(TextureDecode, ImagesOfEveryFormTheDecoderGivesComeOutAsTheirPixels) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::string file_name;
    uint32_t green;  // the second pixel, RGBA
    bool translucent;
  };
  const Case cases[] = {
      {"RGBA PNG", [] { return Png(Rgba2x2()); }, "a.png", 0x00FF0080, true},
      {"paletted PNG", [] { return Png(Indexed2x2()); }, "p.png", 0x00FF00FF, false},
      {"24-bit BMP", [] { return Bmp(Rgb2x2()); }, "b.bmp", 0x00FF00FF, false},
      {"8-bit BMP as a sphere map", [] { return Bmp(Indexed2x2()); }, "s.sph", 0x00FF00FF, false},
      {"TGA", [] {
         modelgen::Image image;
         image.width = image.height = 2;
         image.rgba.assign(16, 0);
         image.Set(0, 0, 255, 0, 0);
         image.Set(1, 0, 0, 255, 0, 128);
         image.Set(0, 1, 0, 0, 255);
         image.Set(1, 1, 255, 255, 255);
         return modelgen::WriteTga(image);
       }, "t.tga", 0x00FF0080, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::DecodedTexture decoded = platform::DecodeTextureImage(c.make(), c.file_name);
    ASSERT_NE(decoded.texture, nullptr);
    EXPECT_EQ(decoded.texture->width(), 2);
    EXPECT_EQ(decoded.texture->height(), 2);
    EXPECT_EQ(decoded.texture->PixelAt(0, 0), 0xFF0000FFu);
    EXPECT_EQ(decoded.texture->PixelAt(1, 0), c.green);
    EXPECT_EQ(decoded.texture->PixelAt(0, 1), 0x0000FFFFu);
    EXPECT_EQ(decoded.texture->PixelAt(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(decoded.translucent, c.translucent);
  }
}

}  // namespace
