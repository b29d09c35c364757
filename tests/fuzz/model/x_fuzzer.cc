// Text X reader: no input may crash it, recurse without bound or read outside the file.
#include "platform/model/byte_reader.h"
#include "platform/model/x_parser.h"
#include "tests/fuzz/model/fuzz_input.h"
#include "tools/modelgen/file_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> seed = [] {
    const std::string text = modelgen::WriteX(modelfuzz::SeedModel());
    return std::vector<uint8_t>(text.begin(), text.end());
  }();
  const std::vector<uint8_t> file = modelfuzz::MakeFile(data, size, seed);
  try {
    modelfuzz::Exercise(platform::ParseX(file));
  } catch (const platform::ModelFormatError&) {
  }
  return 0;
}
