/*
 * Builds test bodies: exact bytes from ints, compressible text from one repeated JSON-like record,
 * and pseudo-random bytes fixed by a seed.
 */
#include "test_data.h"

#include <random>

namespace test_data {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Text(std::size_t size) {
  static const std::string words = "{\"id\":\"12\",\"say\":\"the quick brown fox\",\"x\":120,\"n\":[1,2,3]},";
  std::string out;
  while (out.size() < size) out += words;
  // Cuts the last repeat so the length is exactly size; size 0 gives an empty string.
  out.resize(size);
  return out;
}

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

}  // namespace test_data
