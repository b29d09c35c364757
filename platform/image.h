#pragma once
// Images of the kit. A handle is a positive integer, -1 for failure. Files (PNG, BMP, TGA, JPG)
// are decoded on the calling thread, any thread; the OpenGL texture is made on the main thread
// when the image is first drawn, so a loader or script thread never waits for the main thread.
// The decoded pixels are kept with the texture (a remade context uploads them again). Images
// stay valid until DeleteImage.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Loads a whole image. UTF-8 path, relative to the working directory. -1 when the file cannot
// be read or decoded (logged).
int LoadImage(const std::string& path);
int LoadImage(const std::wstring& path);

// Divides an image file into a grid of count_x x count_y pieces of piece_width x piece_height,
// taken from the top-left corner, numbered row by row (left to right, top to bottom). Returns
// one handle per piece, or an empty vector when the file cannot be loaded or is smaller than
// the grid.
std::vector<int> LoadImageGrid(const std::string& path, int count_x, int count_y, int piece_width,
                              int piece_height);
std::vector<int> LoadImageGrid(const std::wstring& path, int count_x, int count_y,
                              int piece_width, int piece_height);

// Makes an image from RGBA pixels (4 bytes per pixel, row by row, top row first). -1 when the
// size is not positive or the buffer is too short.
int CreateImageFromPixels(int width, int height, const std::vector<uint8_t>& rgba);

// A sub-rectangle of an existing image as an image of its own (shares the texture). -1 when the
// rectangle does not lie inside the image.
int MakeSubImage(int handle, int x, int y, int width, int height);

// Size of an image in pixels. false (and 0, 0) for an invalid handle.
bool GetImageSize(int handle, int* width, int* height);
bool IsValidImage(int handle);

// Releases an image (a piece of a divided image releases its share of the texture). Any thread.
void DeleteImage(int handle);

}  // namespace platform
