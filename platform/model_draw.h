#pragma once
// Drawing a model with the current camera and light: depth-tested and depth-written, textured,
// skinned by its attached motions on the GPU, and outlined (an inverted hull pushed out along
// the normals by each material's outline width, at least its dot width in pixels). Main thread;
// a model that is still loading, or a dead handle, draws nothing.
namespace platform {

// 0, or -1 when nothing was drawn. A model whose textures are still being decoded is drawn
// without them meanwhile; one wholly outside the view is skipped (0).
int DrawModel(int model);

// True once the model is loaded and its textures are decoded; asking starts the decoding (on a
// thread of the kit's own). Any thread.
bool IsModelReadyToDraw(int model);

// Model units that an outline width of 1.0 pushes the hull out.
inline constexpr float kOutlineUnit = 0.04f;

}  // namespace platform
