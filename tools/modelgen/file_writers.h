#pragma once
// Writers of the model, motion and image files the kit reads: PMD, PMX, text X, VMD and TGA.
// They write what the readers read back (see platform/model), from the same structures.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/model/model_data.h"
#include "platform/model/motion.h"

namespace modelgen {

using Bytes = std::vector<uint8_t>;

// UTF-8 to CP932, cut to at most max_bytes without splitting a character.
std::string Utf8ToCp932(std::string_view utf8, size_t max_bytes = std::string::npos);

// PMD: at most 65535 vertices and two bones per vertex (the first two weights).
Bytes WritePmd(const platform::ModelData& model);
// PMX 2.0, UTF-16 text.
Bytes WritePmx(const platform::ModelData& model);
// Text X: one frame per model frame (its bind transform), one mesh on the root frame.
std::string WriteX(const platform::ModelData& model);
Bytes WriteVmd(const platform::Motion& motion);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows from the top
  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};
// Uncompressed 32-bit TGA, rows from the top.
Bytes WriteTga(const Image& image);

void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, std::string_view text);

}  // namespace modelgen
