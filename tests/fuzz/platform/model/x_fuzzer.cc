// X reader in every form (text, binary with 32- and 64-bit floats, both compressed): no input
// may crash it, recurse without bound, unpack without bound or read outside the file.
#include <string>
#include <vector>

#include "platform/model/byte_reader.h"
#include "platform/model/x_parser.h"
#include "tests/fuzz/platform/model/fuzz_input.h"
#include "tests/platform/model/x_forms.h"
#include "tools/modelgen/file_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The seed model in each form; the packed ones in small blocks, so that edits reach the block
  // headers and the dictionaries of later blocks.
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    const std::string text = modelgen::WriteX(modelfuzz::SeedModel());
    std::vector<std::vector<uint8_t>> out;
    for (const modeltest::XForm form : modeltest::kAllXForms) {
      out.push_back(modeltest::XInForm(text, form, 512));
    }
    return out;
  }();
  // The first byte's low bit chooses raw bytes or seed edits, its next bits the seed.
  const size_t which = size > 0 ? (data[0] >> 1) % seeds.size() : 0;
  const std::vector<uint8_t> file = modelfuzz::MakeFile(data, size, seeds[which]);
  try {
    modelfuzz::Exercise(platform::ParseX(file));
  } catch (const platform::ModelFormatError&) {
  }
  return 0;
}
