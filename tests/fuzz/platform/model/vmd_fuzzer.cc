// VMD reader: no input may crash it or make it read outside the file; what it reads is
// sampled and blended onto a model.
#include "platform/model/byte_reader.h"
#include "platform/model/skeleton.h"
#include "platform/model/vmd_parser.h"
#include "tests/fuzz/platform/model/fuzz_input.h"
#include "tools/modelgen/file_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const platform::ModelData model = modelfuzz::SeedModel();
  static const std::vector<uint8_t> seed = [] {
    platform::Motion m;
    m.model_name = "シード";
    for (const char* bone : {"センター", "左足"}) {
      platform::BoneTrack t{bone, {}};
      // Three keys per track at frames 0, 10 and 30, so the sample at 5.5 falls between the first
      // two.
      for (uint32_t f : {0u, 10u, 30u}) {
        platform::BoneKey k;
        k.frame = f;
        k.position = {float(f), 0, 1};
        k.rotation = glm::angleAxis(float(f) * 0.1f, glm::vec3(0, 1, 0));
        k.curves[3] = {40, 0, 87, 127};
        t.keys.push_back(k);
      }
      m.tracks.push_back(t);
    }
    return modelgen::WriteVmd(m);
  }();
  const std::vector<uint8_t> file = modelfuzz::MakeFile(data, size, seed);
  try {
    const platform::Motion motion = platform::ParseVmd(file);
    // The track match is kept outside the loop because every layer below points at it.
    const std::vector<int> tracks = platform::MatchTracks(model, motion);
    platform::Pose pose;
    // Times before the start, at it, between keys, at the last frame and past it; the second layer
    // samples at half the time with a smaller weight, so the pose blends two different points of
    // one motion.
    for (float t : {-1.0f, 0.0f, 5.5f, motion.total_frames, motion.total_frames + 3}) {
      const platform::MotionLayer layers[] = {{&motion, &tracks, t, 0.6f}, {&motion, &tracks, t / 2, 0.3f}};
      pose.Evaluate(model, layers);
    }
  } catch (const platform::ModelFormatError&) {
  }
  return 0;
}
