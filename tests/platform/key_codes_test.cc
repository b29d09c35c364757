/*
 * Checks the two-way mapping between SDL scancodes and the kit's key numbers. A fixed table is
 * checked in both directions, then the runs of function keys, letters and digits, and last the
 * inputs that must map to 0.
 */
#include "platform/key_codes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(KeyCodesTest, ScancodesMapToTheKitNumbers) {
  const struct {
    SDL_Scancode scancode;
    int code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},   {SDL_SCANCODE_TAB, 15},     {SDL_SCANCODE_P, 25},
      {SDL_SCANCODE_RETURN, 28},  {SDL_SCANCODE_W, 0x11},     {SDL_SCANCODE_A, 0x1E},
      {SDL_SCANCODE_S, 0x1F},     {SDL_SCANCODE_D, 0x20},     {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_F1, 59},      {SDL_SCANCODE_F10, 68},     {SDL_SCANCODE_F11, 87},
      {SDL_SCANCODE_F12, 88},     {SDL_SCANCODE_UP, 200},     {SDL_SCANCODE_DOWN, 208},
      {SDL_SCANCODE_LEFT, 203},   {SDL_SCANCODE_RIGHT, 205},  {SDL_SCANCODE_LSHIFT, 42},
      {SDL_SCANCODE_RSHIFT, 54},  {SDL_SCANCODE_LCTRL, 29},   {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_V, 47},       {SDL_SCANCODE_1, 2},        {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_DELETE, 211}, {SDL_SCANCODE_HOME, 199},
      {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_LALT, 56},  {SDL_SCANCODE_RALT, 184},
  };
  // Each row is checked both ways, so these keys must map one-to-one.
  for (const auto& c : cases) {
    EXPECT_EQ(KeyCodeFromScancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(ScancodeFromKeyCode(c.code), c.scancode) << c.code;
  }
}

TEST(KeyCodesTest, FunctionKeysAreConsecutiveAndEveryLetterAndDigitIsMapped) {
  // Only F1 to F10 are consecutive; F11 and F12 map to 87 and 88, so the loop stops at ten.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(KeyCodeFromScancode(SDL_SCANCODE_F1 + i), key::kF1 + i);
  }
  std::set<int> codes;
  // In SDL the scancodes run A to Z and then 1 to 9 and 0 in one block; each must get a nonzero
  // code that no other key in the block has.
  for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_0; ++s) {  // letters, then digits 1-9 and 0
    const int code = KeyCodeFromScancode(s);
    EXPECT_GT(code, 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
    EXPECT_TRUE(codes.insert(code).second) << "code " << code << " given twice";
  }
}

TEST(KeyCodesTest, UnknownAndOutOfRangeGiveZero) {
  EXPECT_EQ(KeyCodeFromScancode(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(KeyCodeFromScancode(-1), 0);
  EXPECT_EQ(KeyCodeFromScancode(SDL_NUM_SCANCODES), 0);
  // F24 lies within SDL's range but has no kit number.
  EXPECT_EQ(KeyCodeFromScancode(SDL_SCANCODE_F24), 0);
  EXPECT_EQ(ScancodeFromKeyCode(0), 0);
  EXPECT_EQ(ScancodeFromKeyCode(256), 0);
  // Both 256, past the table, and 0xFF give 0.
  EXPECT_EQ(ScancodeFromKeyCode(0xFF), 0);
}

}  // namespace
}  // namespace platform
