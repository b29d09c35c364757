// PMX reader: no input may crash it or make it read outside the file.
#include "platform/model/byte_reader.h"
#include "platform/model/pmx_parser.h"
#include "tests/fuzz/platform/model/fuzz_input.h"
#include "tools/modelgen/file_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> seed = modelgen::WritePmx(modelfuzz::SeedModel());
  const std::vector<uint8_t> file = modelfuzz::MakeFile(data, size, seed);
  try {
    modelfuzz::Exercise(platform::ParsePmx(file));
  } catch (const platform::ModelFormatError&) {
  }
  return 0;
}
