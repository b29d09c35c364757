/*
 * Holds helpers for ModelData and Finish, which checks a filled-in model and derives what the rest
 * of the kit reads from it. Finish clamps bone numbers, normalises weights and computes the
 * bounds. It then validates material ranges, textures and parents, and orders the frames
 * parents-first. From that order it computes the bind world matrices and their inverses, and it
 * checks that the IK chains name existing frames and stay within the work limit. Each problem
 * throws ModelFormatError, naming the format and the offending element, and stops at the first one
 * found.
 */
#include "platform/model/model_data.h"

#include <algorithm>
#include <cmath>

#include <boost/format.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "platform/model/byte_reader.h"

namespace platform {

std::string_view ModelFormatName(ModelFormat format) {
  switch (format) {
    case ModelFormat::kPmd: return "PMD";
    case ModelFormat::kPmx: return "PMX";
    case ModelFormat::kX: return "X";
    case ModelFormat::kMv1: return "MV1";
    case ModelFormat::kUnknown: break;
  }
  // kUnknown and any value outside the enumeration give the generic name.
  return "model";
}

int ModelData::AddTexture(std::string_view file_name) {
  std::string name(file_name);
  // Backslashes become slashes so the two spellings of a path share one texture entry. The
  // comparison is otherwise exact, including letter case.
  std::replace(name.begin(), name.end(), '\\', '/');
  for (size_t i = 0; i < textures.size(); ++i) {
    if (textures[i].file_name == name) return static_cast<int>(i);
  }
  textures.push_back(ModelTexture{name, {}, false});
  return static_cast<int>(textures.size() - 1);
}

void ModelData::SetBindFromPositions() {
  for (ModelFrame& frame : frames) {
    // Builds a pure translation relative to the parent's position, with no rotation. For example,
    // a parent at (0, 10, 0) and a child at (0, 12, 0) give a translation of (0, 2, 0). A parent
    // out of range is treated as a root.
    glm::vec3 relative = frame.bind_position;
    if (frame.parent >= 0 && frame.parent < static_cast<int>(frames.size())) {
      relative -= frames[frame.parent].bind_position;
    }
    frame.bind_local = glm::translate(glm::mat4(1.0f), relative);
  }
}

int ModelData::FindFrame(std::string_view frame_name) const {
  for (size_t i = 0; i < frames.size(); ++i) {
    // Returns the first frame with that name, or -1 when none has it.
    if (frames[i].name == frame_name) return static_cast<int>(i);
  }
  return -1;
}

namespace {

[[noreturn]] void Invalid(ModelFormat format, const std::string& message) {
  throw ModelFormatError(std::string(ModelFormatName(format)) + ": " + message);
}

// Throws when solving the model's IK chains would take more than kMaxIkStepsPerPose steps.
void CheckIkWork(const ModelData& model) {
  // As a pose solves the chains: a walk from the target up to each link, and when every link is
  // above the target, per iteration each link and the frames between it and the target.
  size_t steps = 0;
  auto add = [&](size_t n) {
    steps += n;
    if (steps > kMaxIkStepsPerPose) {
      Invalid(model.format,
              (boost::format("solving the IK chains takes more than %u steps a pose") % kMaxIkStepsPerPose).str());
    }
  };
  // Finish calls this last, after the parents are known to be acyclic and every IK frame is in
  // range, so each upward walk ends.
  for (const IkChain& ik : model.ik_chains) {
    size_t per_iteration = 0;
    bool solved = true;
    for (const IkLink& link : ik.links) {
      size_t below = 0;
      int f = ik.target;
      while (f >= 0 && f != link.frame) {
        // add throws as soon as the total passes the limit, so even a single long walk stops
        // early.
        add(1);
        ++below;
        f = model.frames[f].parent;
      }
      // A link that is not an ancestor of the target leaves its chain uncounted beyond the walk
      // steps already added.
      if (f != link.frame) {
        solved = false;
        break;
      }
      per_iteration += 1 + below;
    }
    if (!solved) continue;
    // The iterations are clamped to the solver's range. For example, links 1 and 2 frames above
    // the target give (1 + 1) + (1 + 2) = 5 steps an iteration, which over 40 iterations adds 200.
    const size_t iterations = static_cast<size_t>(std::clamp(ik.iterations, 0, kMaxIkSolveIterations));
    add(iterations * per_iteration);
  }
}

}  // namespace

void ModelData::Finish() {
  const size_t frame_count = frames.size();
  if (vertices.size() > 0xFFFFFFFFu || frame_count > 0xFFFF) {
    Invalid(format, "too many vertices or frames");
  }
  if (indices.size() % 3 != 0) {
    Invalid(format, (boost::format("index count %u is not a multiple of 3") % indices.size()).str());
  }
  // All indices are checked before any is used, so later code can index vertices with them
  // directly.
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= vertices.size()) {
      Invalid(format, (boost::format("index %u names vertex %u of %u") % i % indices[i] %
                       vertices.size())
                          .str());
    }
  }

  // Vertices: bones in range, weights normalised; bounds.
  bounds_min = glm::vec3(0.0f);
  bounds_max = glm::vec3(0.0f);
  bool first = true;
  for (size_t i = 0; i < vertices.size(); ++i) {
    ModelVertex& v = vertices[i];
    for (int k = 0; k < 4; ++k) {
      // A model without frames has every bone slot set to 0.
      if (frame_count == 0) {
        v.bones[k] = 0;
      } else if (v.bones[k] >= frame_count) {
        Invalid(format, (boost::format("vertex %u names bone %u of %u") % i % v.bones[k] %
                         frame_count)
                            .str());
      }
      // Negative, zero, NaN and infinite weights all become 0.
      if (!(v.weights[k] > 0.0f) || !std::isfinite(v.weights[k])) v.weights[k] = 0.0f;
    }
    const float sum = v.weights.x + v.weights.y + v.weights.z + v.weights.w;
    // Weights (2, 2, 0, 0) become (0.5, 0.5, 0, 0). When no weight is left, the whole weight goes
    // to the first bone.
    if (sum > 0.0f && std::isfinite(sum)) {
      v.weights /= sum;
    } else {
      v.weights = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    }
    // The bounds cover all vertices. With no vertices they stay at the origin.
    if (first) {
      bounds_min = bounds_max = v.position;
      first = false;
    } else {
      bounds_min = glm::min(bounds_min, v.position);
      bounds_max = glm::max(bounds_max, v.position);
    }
  }

  // Materials and their index ranges.
  for (size_t m = 0; m < materials.size(); ++m) {
    const ModelMaterial& mat = materials[m];
    // The sum is taken in 64 bits, so a large offset plus count cannot wrap past the check.
    const uint64_t end = uint64_t{mat.index_offset} + mat.index_count;
    if (end > indices.size() || mat.index_count % 3 != 0) {
      Invalid(format, (boost::format("material %u covers indices %u to %u of %u") % m %
                       mat.index_offset % end % indices.size())
                          .str());
    }
    for (int t : {mat.texture, mat.sphere_texture}) {
      // -1 means no texture; every other value must name an entry of textures.
      if (t < -1 || t >= static_cast<int>(textures.size())) {
        Invalid(format, (boost::format("material %u names texture %d of %u") % m % t %
                         textures.size())
                            .str());
      }
    }
  }

  // Parents: in range, and every chain ends at a root (no cycles). Order parents first.
  for (size_t i = 0; i < frame_count; ++i) {
    const int parent = frames[i].parent;
    // A frame that is its own parent is rejected here; longer cycles are found by the walk below.
    if (parent < -1 || parent >= static_cast<int>(frame_count) || parent == static_cast<int>(i)) {
      Invalid(format, (boost::format("frame %u has parent %d of %u") % i % parent % frame_count)
                          .str());
    }
  }
  frame_order.clear();
  frame_order.reserve(frame_count);
  std::vector<uint8_t> state(frame_count, 0);  // 0 new, 1 on the current path, 2 placed
  std::vector<int> path;
  for (size_t start = 0; start < frame_count; ++start) {
    if (state[start] == 2) continue;
    path.clear();
    int f = static_cast<int>(start);
    // Climbs from the frame, marking each one as on the path, until it reaches a root or a frame
    // already seen.
    while (f != -1 && state[f] == 0) {
      state[f] = 1;
      path.push_back(f);
      f = frames[f].parent;
    }
    // Reaching a frame still on the current path means the chain loops back on itself.
    if (f != -1 && state[f] == 1) {
      Invalid(format, (boost::format("the parents of frame %u form a cycle") % start).str());
    }
    // The path runs child to ancestor, so reversing it places parents first. For example, the path
    // 2, 1, 0 is appended as 0, 1, 2.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      state[*it] = 2;
      frame_order.push_back(*it);
    }
  }

  bind_world.assign(frame_count, glm::mat4(1.0f));
  inverse_bind_world.assign(frame_count, glm::mat4(1.0f));
  for (int f : frame_order) {
    const int parent = frames[f].parent;
    // frame_order guarantees that bind_world[parent] is already set here.
    bind_world[f] = parent < 0 ? frames[f].bind_local : bind_world[parent] * frames[f].bind_local;
    // bind_position is overwritten with the frame's world position derived from bind_local.
    frames[f].bind_position = glm::vec3(bind_world[f][3]);
    inverse_bind_world[f] = glm::inverse(bind_world[f]);
  }

  for (size_t c = 0; c < ik_chains.size(); ++c) {
    const IkChain& ik = ik_chains[c];
    auto bad = [&](int frame) { return frame < 0 || frame >= static_cast<int>(frame_count); };
    bool broken = bad(ik.frame) || bad(ik.target);
    for (const IkLink& link : ik.links) broken = broken || bad(link.frame);
    if (broken) Invalid(format, (boost::format("IK chain %u names a missing frame") % c).str());
    if (ik.links.size() > kMaxIkLinks) {
      Invalid(format, (boost::format("IK chain %u has %u links, more than %u") % c % ik.links.size() %
                       kMaxIkLinks)
                          .str());
    }
  }
  CheckIkWork(*this);
}

}  // namespace platform
