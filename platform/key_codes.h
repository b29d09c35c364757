/*
 * Gives the kit's key codes as named integer constants, and declares the two conversions between
 * these codes and SDL scancodes. A code doubles as an index into tables of kKeyCodeCount entries,
 * and 0 stands for no key in both conversions.
 */
#pragma once
// The kit's key codes: keyboard scan codes 0-255 in the DirectInput numbering (1 Escape,
// 28 Enter, 200 Up, ...). Keyboard state, key_frames and the scripts' function keys use them.
#include <cstdint>

namespace platform {

namespace key {
inline constexpr int kEscape = 0x01;
inline constexpr int k1 = 0x02;  // 0x02-0x0B: the digits 1 ... 9, 0
inline constexpr int k0 = 0x0B;
inline constexpr int kMinus = 0x0C;
inline constexpr int kEquals = 0x0D;
inline constexpr int kBackspace = 0x0E;
inline constexpr int kTab = 0x0F;
// The letters follow the keyboard rows (Q W E R ..., then A S D ..., then Z X C ...), not the
// alphabet, so kA + 1 is kS, not kB.
inline constexpr int kQ = 0x10;
inline constexpr int kW = 0x11;
inline constexpr int kE = 0x12;
inline constexpr int kR = 0x13;
inline constexpr int kT = 0x14;
inline constexpr int kY = 0x15;
inline constexpr int kU = 0x16;
inline constexpr int kI = 0x17;
inline constexpr int kO = 0x18;
inline constexpr int kP = 0x19;
inline constexpr int kLeftBracket = 0x1A;
inline constexpr int kRightBracket = 0x1B;
inline constexpr int kReturn = 0x1C;
inline constexpr int kLeftControl = 0x1D;
inline constexpr int kA = 0x1E;
inline constexpr int kS = 0x1F;
inline constexpr int kD = 0x20;
inline constexpr int kF = 0x21;
inline constexpr int kG = 0x22;
inline constexpr int kH = 0x23;
inline constexpr int kJ = 0x24;
inline constexpr int kK = 0x25;
inline constexpr int kL = 0x26;
inline constexpr int kSemicolon = 0x27;
inline constexpr int kApostrophe = 0x28;
inline constexpr int kGrave = 0x29;
inline constexpr int kLeftShift = 0x2A;
inline constexpr int kBackslash = 0x2B;
inline constexpr int kZ = 0x2C;
inline constexpr int kX = 0x2D;
inline constexpr int kC = 0x2E;
inline constexpr int kV = 0x2F;
inline constexpr int kB = 0x30;
inline constexpr int kN = 0x31;
inline constexpr int kM = 0x32;
inline constexpr int kComma = 0x33;
inline constexpr int kPeriod = 0x34;
inline constexpr int kSlash = 0x35;
inline constexpr int kRightShift = 0x36;
inline constexpr int kNumpadMultiply = 0x37;
inline constexpr int kLeftAlt = 0x38;
inline constexpr int kSpace = 0x39;
inline constexpr int kCapsLock = 0x3A;
// F11 and F12 sit apart at 0x57 and 0x58, so kF1 + n names a key only for F1 to F10.
inline constexpr int kF1 = 0x3B;  // 0x3B-0x44: F1 ... F10
inline constexpr int kF10 = 0x44;
inline constexpr int kNumLock = 0x45;
inline constexpr int kScrollLock = 0x46;
// The numpad codes follow the pad's layout, row by row from the top, not the digits' order:
// kNumpad7 is 0x47 and kNumpad0 is 0x52.
inline constexpr int kNumpad7 = 0x47;
inline constexpr int kNumpad8 = 0x48;
inline constexpr int kNumpad9 = 0x49;
inline constexpr int kNumpadSubtract = 0x4A;
inline constexpr int kNumpad4 = 0x4B;
inline constexpr int kNumpad5 = 0x4C;
inline constexpr int kNumpad6 = 0x4D;
inline constexpr int kNumpadAdd = 0x4E;
inline constexpr int kNumpad1 = 0x4F;
inline constexpr int kNumpad2 = 0x50;
inline constexpr int kNumpad3 = 0x51;
inline constexpr int kNumpad0 = 0x52;
inline constexpr int kNumpadDecimal = 0x53;
inline constexpr int kOem102 = 0x56;
inline constexpr int kF11 = 0x57;
inline constexpr int kF12 = 0x58;
inline constexpr int kKana = 0x70;
inline constexpr int kAbntC1 = 0x73;  // the "ro" key of Japanese keyboards
inline constexpr int kConvert = 0x79;
inline constexpr int kNoConvert = 0x7B;
inline constexpr int kYen = 0x7D;
inline constexpr int kNumpadEquals = 0x8D;
// The keys from here on are the extended forms of other keys and carry their code plus 0x80. For
// example, kNumpadEnter 0x9C is kReturn 0x1C + 0x80, kRightAlt 0xB8 is kLeftAlt 0x38 + 0x80, and
// kUp 0xC8 is kNumpad8 0x48 + 0x80.
inline constexpr int kNumpadEnter = 0x9C;
inline constexpr int kRightControl = 0x9D;
inline constexpr int kNumpadComma = 0xB3;
inline constexpr int kNumpadDivide = 0xB5;
inline constexpr int kPrintScreen = 0xB7;
inline constexpr int kRightAlt = 0xB8;
inline constexpr int kPause = 0xC5;
inline constexpr int kHome = 0xC7;
inline constexpr int kUp = 0xC8;
inline constexpr int kPageUp = 0xC9;
inline constexpr int kLeft = 0xCB;
inline constexpr int kRight = 0xCD;
inline constexpr int kEnd = 0xCF;
inline constexpr int kDown = 0xD0;
inline constexpr int kPageDown = 0xD1;
inline constexpr int kInsert = 0xD2;
inline constexpr int kDelete = 0xD3;
inline constexpr int kLeftWindows = 0xDB;
inline constexpr int kRightWindows = 0xDC;
inline constexpr int kApps = 0xDD;
}  // namespace key

// Every code above fits below this count, so an array of this size indexed by key code covers them
// all, with slot 0 unused by any named key.
inline constexpr int kKeyCodeCount = 256;

// The kit key code of an SDL scancode (an SDL_Scancode value), or 0 when the key has none.
int KeyCodeFromScancode(int sdl_scancode);
// The SDL scancode of a kit key code, or 0 (SDL_SCANCODE_UNKNOWN) when none maps to it.
int ScancodeFromKeyCode(int key_code);

}  // namespace platform
