#pragma once
// Bodies for the network tests.
#include <cstddef>
#include <initializer_list>
#include <string>

namespace test_data {

// The bytes of the given values, each taken modulo 256.
std::string Bytes(std::initializer_list<int> values);
// JSON-like text of `size` bytes, compressible.
std::string Text(std::size_t size);
// `size` pseudo-random bytes, the same for the same seed; incompressible.
std::string Noise(std::size_t size, unsigned seed);

// A case of a writer: what it wrote, and the bytes it has to give.
struct WriterCase {
  const char* what;
  std::string written;
  std::string expected;
};

}  // namespace test_data
