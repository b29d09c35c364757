#pragma once
// The server program's version, as the banner and the UDP information reply show it.

inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionRevision = 5;
inline constexpr char kVersionBanner[] = "Quoril Quoril Online Server 0.1.5 Build 12";
