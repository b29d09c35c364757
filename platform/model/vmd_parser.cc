#include "platform/model/vmd_parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <boost/format.hpp>

#include "platform/model/byte_reader.h"

namespace platform {
namespace {

constexpr size_t kHeaderSize = 30;
constexpr size_t kBoneKeySize = 111;
constexpr size_t kMorphKeySize = 23;
constexpr size_t kCameraKeySize = 61;
constexpr size_t kLightKeySize = 28;
constexpr size_t kShadowKeySize = 9;
constexpr size_t kIkKeyMinSize = 9;
constexpr size_t kIkEntrySize = 21;

}  // namespace

Motion ParseVmd(std::span<const uint8_t> file) {
  ByteReader in(file, "VMD");
  const auto header = in.Bytes(kHeaderSize);
  const std::string_view text(reinterpret_cast<const char*>(header.data()), header.size());
  size_t name_size = 0;
  if (text.starts_with("Vocaloid Motion Data 0002")) {
    name_size = 20;
  } else if (text.starts_with("Vocaloid Motion Data file")) {
    name_size = 10;
  } else {
    in.Fail("not a VMD file (no \"Vocaloid Motion Data\" signature)");
  }
  Motion motion;
  motion.model_name = in.FixedCp932(name_size);

  const uint32_t key_count = in.CheckCount(in.U32(), kBoneKeySize, "bone key");
  std::map<std::string, size_t> track_of_name;
  for (uint32_t i = 0; i < key_count; ++i) {
    const std::string name = in.FixedCp932(15);
    BoneKey key;
    key.frame = in.U32();
    key.position = in.FiniteVec3("bone key position");
    const glm::vec4 q = in.Vec4();  // x, y, z, w
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!std::isfinite(length)) in.Fail("bone key rotation is not a finite number");
    key.rotation = length > 1e-6f ? glm::quat(q.w / length, q.x / length, q.y / length, q.z / length)
                                  : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const auto curves = in.Bytes(64);
    for (int c = 0; c < 4; ++c) {
      // The first 16 bytes hold x1 of X, Y, Z, R, then y1, x2 and y2 likewise; the rest repeat
      // them. Values above 127 are clamped.
      auto at = [&](int k) { return static_cast<uint8_t>(std::min<int>(curves[k], 127)); };
      key.curves[c] = BezierCurve{at(c), at(4 + c), at(8 + c), at(12 + c)};
    }
    const auto [it, added] = track_of_name.emplace(name, motion.tracks.size());
    if (added) motion.tracks.push_back(BoneTrack{name, {}});
    motion.tracks[it->second].keys.push_back(key);
  }

  // Later sections are optional; one that begins must be whole.
  struct Section {
    const char* what;
    size_t record;
  };
  for (const Section s : {Section{"morph key", kMorphKeySize}, Section{"camera key", kCameraKeySize},
                          Section{"light key", kLightKeySize}, Section{"shadow key", kShadowKeySize}}) {
    if (in.AtEnd()) break;
    const uint32_t n = in.CheckCount(in.U32(), s.record, s.what);
    in.Skip(size_t{n} * s.record);
  }
  if (!in.AtEnd()) {
    const uint32_t n = in.CheckCount(in.U32(), kIkKeyMinSize, "IK switch key");
    for (uint32_t i = 0; i < n; ++i) {
      in.Skip(5);
      const uint32_t entries = in.CheckCount(in.U32(), kIkEntrySize, "IK switch entry");
      in.Skip(size_t{entries} * kIkEntrySize);
    }
  }

  motion.Finish();
  return motion;
}

}  // namespace platform
