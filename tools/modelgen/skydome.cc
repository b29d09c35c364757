#include "tools/modelgen/skydome.h"

#include "tools/modelgen/mesh_builder.h"

namespace modelgen {

platform::ModelData BuildSkydome() {
  platform::ModelData model;
  model.format = platform::ModelFormat::kX;
  model.name = "入道雲のある風景";
  MeshBuilder mesh(model);
  platform::ModelMaterial sky;
  sky.name = "sky";
  sky.diffuse = glm::vec4(1.0f);
  sky.ambient = glm::vec3(1.0f);
  sky.emissive = glm::vec3(1.0f);
  sky.texture = model.AddTexture("sky.tga");
  const int material = mesh.AddMaterial(sky);
  mesh.Ellipsoid(material, glm::vec3(0.0f), glm::vec3(kSkydomeRadius), 0, 48, 24, true);
  mesh.Finish();
  model.Finish();
  return model;
}

}  // namespace modelgen
