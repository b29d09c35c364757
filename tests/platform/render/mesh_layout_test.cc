// How a model's triangles become draw calls, and that the GL's projection shows what the
// camera's world-to-screen conversion says (no window needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/model/camera.h"
#include "platform/model_gpu.h"
#include "platform/pass3d.h"

namespace platform {
namespace {

// Four materials over five vertices; vertex 2 is shared by the first two materials.
ModelData FourMaterials() {
  ModelData m;
  m.frames = {{"root", -1, glm::vec3(0.0f), glm::mat4(1.0f)}};
  for (int i = 0; i < 5; ++i) {
    ModelVertex v;
    v.position = glm::vec3(static_cast<float>(i), static_cast<float>(i % 2), 0.0f);
    m.vertices.push_back(v);
  }
  m.indices = {0, 1, 2, 2, 3, 4, 0, 1, 3, 1, 3, 4};
  auto material = [](float alpha, bool outline, uint32_t offset) {
    ModelMaterial mat;
    mat.diffuse.a = alpha;
    mat.outline = outline;
    mat.index_offset = offset;
    mat.index_count = 3;
    return mat;
  };
  // 0 opaque, 1 opaque (shares vertex 2), 2 translucent, 3 opaque two-sided.
  m.materials = {material(1.0f, true, 0), material(1.0f, false, 3), material(0.5f, true, 6),
                 material(1.0f, false, 9)};
  m.materials[3].two_sided = true;
  return m;
}

std::multiset<int> MaterialsOf(const MeshLayout& layout, const DrawGroup& group) {
  std::multiset<int> out;
  for (uint32_t i = group.first_index; i < group.first_index + group.index_count; ++i) {
    out.insert(layout.vertices[layout.indices[i]].material);
  }
  return out;
}

TEST(MeshLayout, OpaqueMaterialsShareACallTranslucentOnesFollowOutlinesGoLast) {
  const ModelData model = FourMaterials();
  const MeshLayout layout = BuildMeshLayout(model, {});
  // Opaque one-sided (0 and 1), opaque two-sided (3), then the translucent 2.
  ASSERT_EQ(layout.groups.size(), 3u);
  EXPECT_EQ(MaterialsOf(layout, layout.groups[0]), (std::multiset<int>{0, 0, 0, 1, 1, 1}));
  EXPECT_FALSE(layout.groups[0].two_sided);
  EXPECT_EQ(MaterialsOf(layout, layout.groups[1]), (std::multiset<int>{3, 3, 3}));
  EXPECT_TRUE(layout.groups[1].two_sided);
  EXPECT_EQ(MaterialsOf(layout, layout.groups[2]), (std::multiset<int>{2, 2, 2}));
  // The outline pass covers the materials with an outline, translucent or not.
  EXPECT_EQ(MaterialsOf(layout, layout.outline), (std::multiset<int>{0, 0, 0, 2, 2, 2}));
  // Every triangle keeps its corners: the positions through the new numbering are the old.
  for (size_t m = 0; m < model.materials.size(); ++m) {
    std::multiset<float> before, after;
    for (uint32_t i = 0; i < 3; ++i) before.insert(model.vertices[model.indices[3 * m + i]].position.x);
    for (uint32_t i = 0; i < layout.indices.size(); ++i) {
      const GpuVertex& v = layout.vertices[layout.indices[i]];
      if (v.material == m && i < layout.outline.first_index) after.insert(v.position[0]);
    }
    EXPECT_EQ(before, after) << "material " << m;
  }
}

TEST(MeshLayout, AVertexSharedByMaterialsIsCopiedOncePerMaterial) {
  const MeshLayout layout = BuildMeshLayout(FourMaterials(), {});
  // Vertices 0, 1, 3 and 4 are each shared by two or more materials too.
  std::set<std::pair<int, int>> seen;  // (x position, material)
  for (const GpuVertex& v : layout.vertices) {
    EXPECT_TRUE(seen.insert({static_cast<int>(v.position[0]), v.material}).second)
        << "a second copy of vertex " << v.position[0] << " for material " << v.material;
  }
  EXPECT_EQ(layout.vertices.size(), seen.size());
  EXPECT_EQ(layout.vertices.size(), 12u);  // 3 corners for each of the 4 materials
}

TEST(MeshLayout, TextureTransparencyMakesAMaterialTranslucent) {
  ModelData model = FourMaterials();
  model.AddTexture("a.png");
  model.materials[0].texture = 0;
  const MeshLayout opaque = BuildMeshLayout(model, {false});
  const MeshLayout translucent = BuildMeshLayout(model, {true});
  EXPECT_EQ(opaque.groups.size(), 4u);  // textured 0, untextured 1, two-sided 3, then 2
  ASSERT_EQ(translucent.groups.size(), 4u);
  // Translucent ones keep the model's order: 0 before 2.
  EXPECT_EQ(MaterialsOf(translucent, translucent.groups[2]), (std::multiset<int>{0, 0, 0}));
  EXPECT_EQ(MaterialsOf(translucent, translucent.groups[3]), (std::multiset<int>{2, 2, 2}));
}

TEST(GlProjection, ShowsPointsWhereWorldToScreenPutsThem) {
  SetCameraScreenSize(800, 600);
  SetCameraPerspective(1.0471976f);
  SetCameraClipDistances(20.0f, 14000.0f);
  SetCameraEyeAndTarget(glm::vec3(30.0f, 80.0f, -140.0f), glm::vec3(5.0f, 30.0f, 0.0f));
  const glm::mat4 gl = CameraGlViewProjection();
  for (const glm::vec3 p : {glm::vec3(0.0f), glm::vec3(40.0f, 10.0f, 30.0f),
                            glm::vec3(-300.0f, 0.0f, 2000.0f), glm::vec3(5.0f, 30.0f, -100.0f)}) {
    const glm::vec3 expected = ConvertWorldToScreen(p);
    const glm::vec4 clip = gl * glm::vec4(p, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    EXPECT_NEAR((ndc.x + 1.0f) * 400.0f, expected.x, 1e-2f);
    EXPECT_NEAR((1.0f - ndc.y) * 300.0f, expected.y, 1e-2f);
    // GL's depth runs from -1 to 1 where the kit's runs from 0 to 1.
    EXPECT_NEAR((ndc.z + 1.0f) * 0.5f, expected.z, 1e-5f);
  }
}

}  // namespace
}  // namespace platform
