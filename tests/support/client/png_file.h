#pragma once
// Writes a PNG file of one colour, row by row through zlib, so that a large picture costs the
// test little memory and the file little disk (a solid picture packs to a few hundred bytes a
// megapixel).
#include <cstdint>
#include <filesystem>

// An RGBA picture of width x height pixels, every one (r, g, b, a); throws std::runtime_error
// when the file cannot be written.
void WriteSolidPng(const std::filesystem::path& path, int width, int height, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a = 255);
