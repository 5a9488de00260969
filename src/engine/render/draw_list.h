// The render phase records plain structs here; one executor in the GL backend walks them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/assets/texture.h"

namespace engine {

template <class Tag>
struct GLHandle {
  uint32_t index = 0;  // 0: none
  uint32_t generation = 0;
  explicit operator bool() const { return index != 0; }
  friend bool operator==(const GLHandle&, const GLHandle&) = default;
};
using TextureHandle = GLHandle<struct TextureTag>;
using ProgramHandle = GLHandle<struct ProgramTag>;
using TargetHandle = GLHandle<struct TargetTag>;

// Straight alpha throughout: vertex and texture colours are not premultiplied.
enum class BlendMode : uint8_t { Opaque, Alpha };

struct IRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const IRect&, const IRect&) = default;
};

// One vertex format for everything: UI quads leave the normal at zero.
struct GpuVertex {
  float position[3];
  float normal[3];
  uint8_t color[4];
  float uv0[2];
  float uv1[2];
};
static_assert(sizeof(GpuVertex) == 44);

struct UniformValue {
  enum Kind : uint8_t { Float, Vec4, Mat4, Sampler };
  int32_t location = -1;
  Kind kind = Float;
  float value[16] = {};
  int sampler = 0;  // texture unit for Sampler
};

inline constexpr int kMaxTextureUnits = 4;

struct DrawCommand {
  ProgramHandle program;
  std::array<TextureHandle, kMaxTextureUnits> textures{};
  uint32_t uniformBegin = 0, uniformCount = 0;
  BlendMode blend = BlendMode::Alpha;
  bool depthTest = false;
  bool depthWrite = false;
  bool cullBack = false;
  bool scissor = false;
  IRect scissorRect{};  // target pixels, lower-left origin
  uint32_t indexBegin = 0, indexCount = 0;  // into DrawList::indices (triangles)
};

struct RenderPass {
  TargetHandle target;
  IRect viewport{};
  bool clearColor = false;
  bool clearDepth = false;
  float clear[4] = {0, 0, 0, 0};
  uint32_t drawBegin = 0, drawCount = 0;
  TargetHandle copyDepthTo;  // a depth target of the viewport's size, filled after the pass
};

struct DrawList {
  std::vector<GpuVertex> vertices;
  std::vector<uint32_t> indices;  // absolute into vertices: GLES 3.0 has no base-vertex draws
  std::vector<UniformValue> uniforms;
  std::vector<DrawCommand> draws;
  std::vector<RenderPass> passes;

  void Clear() {
    vertices.clear();
    indices.clear();
    uniforms.clear();
    draws.clear();
    passes.clear();
  }
};

struct RenderStats {
  int drawCalls = 0;
  int64_t triangles = 0;
  int passes = 0;
  int textureUploads = 0;
};

}  // namespace engine
