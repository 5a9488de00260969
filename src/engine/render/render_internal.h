// Helpers shared by the recording files of the renderer.
#pragma once

#include <GLES3/gl3.h>

#include "engine/core/math.h"

namespace engine {

inline bool IsSamplerType(uint32_t t) { return t == GL_SAMPLER_2D; }
inline bool IsMatrixType(uint32_t t) { return t == GL_FLOAT_MAT4; }
inline bool IsVec4Type(uint32_t t) { return t == GL_FLOAT_VEC4; }

bool IsFinite(const Matrix4x4& m);

}  // namespace engine

#include "engine/render/render_system.h"

namespace engine {

// Where canvas vertices go: pixel spaces map a root canvas to the viewport's pixels (lower-left
// origin), world spaces keep them in world space under the camera's view-projection.
struct RenderSystem::Space {
  TargetHandle target;
  IRect viewport;
  Matrix4x4 projection;
  bool pixels = false;
  Vector2 size{0, 0};
};

struct RenderSystem::CanvasItem {
  CanvasRenderer* renderer = nullptr;
  Canvas* root = nullptr;
  int order = 0;      // sorting order of the renderer's canvas
  int rootIndex = 0;  // scene order of the root canvas
  int depth = 0;      // absoluteDepth
  size_t seq = 0;
};

}  // namespace engine
