// Files that would cost far more than they hold: IK chains that make every pose's solve huge, and
// compressed X files that unpack to hundreds of MiB. Each is refused with its reason before the
// cost is paid (the read's peak resident memory grows by less than a bound), and the same kinds
// of file at their bounds are read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/model/byte_reader.h"
#include "platform/model/model_data.h"
#include "platform/model/pmd_parser.h"
#include "platform/model/pmx_parser.h"
#include "platform/model/x_parser.h"
#include "tests/support/peak_memory.h"
#include "tests/platform/model/test_models.h"
#include "tests/platform/model/x_forms.h"
#include "tools/modelgen/file_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The arm model with `chains` IK chains on its tip bone, each of `links` links to the root bone.
platform::ModelData ArmWithIk(size_t chains, size_t links, int iterations) {
  platform::ModelData model = modeltest::ArmModel();
  for (size_t c = 0; c < chains; ++c) {
    model.ik_chains.push_back({1, 1, iterations, 0.5f, std::vector<platform::IkLink>(links, platform::IkLink{0})});
  }
  return model;
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
  std::function<platform::ModelData(const Bytes&)> parse;
  const char* refusal;  // part of the error text; null for a file that is read
};

const auto kPmd = [](const Bytes& b) { return platform::ParsePmd(b); };
const auto kPmx = [](const Bytes& b) { return platform::ParsePmx(b); };
const auto kX = [](const Bytes& b) { return platform::ParseX(b); };
constexpr size_t kMiB = size_t{1} << 20;

const Case kCases[] = {
    {"pmx of a million IK links", [] { return modelgen::WritePmx(ArmWithIk(1, 1000000, 40)); }, kPmx,
     "IK chain of bone 1 has 1000000 links, more than 255"},
    {"pmx of 255 IK links", [] { return modelgen::WritePmx(ArmWithIk(1, 255, 40)); }, kPmx, nullptr},
    // 255 links, each with the one frame below it, 256 iterations: 130,560 steps a chain.
    {"pmd of two chains past the IK work bound", [] { return modelgen::WritePmd(ArmWithIk(2, 255, 256)); }, kPmd,
     "solving the IK chains takes more than 131072 steps a pose"},
    {"pmd of one chain at the IK work bound", [] { return modelgen::WritePmd(ArmWithIk(1, 255, 256)); }, kPmd,
     nullptr},
    {"x packed to 200 MiB", [] { return modeltest::PackedZeroMesh(200 * kMiB); }, kX,
     "unpacks to 209715216 bytes, more than the limit of 67108864 bytes"},
    {"x announcing 1 MiB that unpacks to 200 MiB", [] { return modeltest::PackedZeroMesh(200 * kMiB, kMiB); }, kX,
     "unpacks beyond the 1048576 bytes the file announces"},
    {"x packed to 3 MiB", [] { return modeltest::PackedZeroMesh(3 * kMiB); }, kX, "file ends inside Mesh"},
};

// What a read may add to the peak beyond the file itself: the model it makes of a small file,
// and room for AddressSanitizer's bookkeeping.
constexpr size_t kGrowthBoundKiB = 48 * 1024;

TEST(ModelFileBounds, FilesPastABoundAreRefusedBeforeTheyCostAndFilesAtItAreRead) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make();
    ASSERT_TRUE(peak_memory::ResetPeakResident());
    const size_t before = peak_memory::ResidentKiB();
    std::string error;
    size_t frames = 0;
    try {
      frames = c.parse(file).frames.size();
    } catch (const platform::ModelFormatError& e) {
      error = e.what();
    }
    const size_t growth = peak_memory::PeakResidentKiB() - before;
    std::printf("%-45s %8zu KiB file, peak grew by %8zu KiB: %s\n", c.name, file.size() / 1024, growth,
                error.empty() ? "read" : error.c_str());
    if (c.refusal) {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(frames, 2u);
    }
    EXPECT_LT(growth, kGrowthBoundKiB + file.size() / 1024);
  }
}

}  // namespace
