#pragma once
// The font the whole interface draws with: face "UmePlus P Gothic", size 15, anti-aliased.
// Made at the first request that finds the face registered, and never released.
#include <cstdint>

inline constexpr const wchar_t* kUIFontFace = L"UmePlus P Gothic";
inline constexpr int32_t kUIFontSize = 15;

// The shared font's handle; -1 while the face cannot be made (the next request tries again).
int32_t GetSharedFont();
