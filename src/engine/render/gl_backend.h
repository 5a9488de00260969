// The only code that calls gl*: resources behind typed handles, a shadow of the bound state so
// calls that change nothing are skipped, deletes deferred to the end of the frame, and the
// executor of draw lists. Debug builds check glGetError after every command and name it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/draw_list.h"
#include "engine/render/gl_context.h"

namespace engine {

// A shader that does not compile or link: the message names the shader, the stage and the line.
class ShaderError : public RenderError {
 public:
  using RenderError::RenderError;
};

struct UniformInfo {
  std::string name;
  int location = -1;
  uint32_t type = 0;  // GL type enum
};

class GLBackend {
 public:
  // A context must be current.
  GLBackend();
  ~GLBackend();
  GLBackend(const GLBackend&) = delete;
  GLBackend& operator=(const GLBackend&) = delete;

  int maxTextureSize() const { return max_texture_size_; }

  // Attribute locations are fixed: 0 position, 1 normal, 2 colour, 3 uv0, 4 uv1.
  ProgramHandle CreateProgram(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);
  const std::vector<UniformInfo>& Uniforms(ProgramHandle program) const;

  // RGBA8, rows bottom-up. Sizes must be positive and within maxTextureSize().
  TextureHandle CreateTexture(int width, int height, const uint8_t* rgba);
  void UpdateTexture(TextureHandle texture, int width, int height, const uint8_t* rgba);
  void SetSampling(TextureHandle texture, FilterMode filter, TextureWrapMode wrap);

  // A colour texture with an optional depth buffer.
  TargetHandle CreateTarget(int width, int height, bool depth);
  // A depth texture alone, for copies of a camera's depth that shaders sample.
  TargetHandle CreateDepthTarget(int width, int height);
  TextureHandle TargetTexture(TargetHandle target) const;
  TextureHandle TargetDepthTexture(TargetHandle target) const;
  bool IsLive(TextureHandle h) const;
  int liveTextureCount() const;
  bool IsLive(TargetHandle h) const;

  // Deletes wait for EndFrame, so a draw list recorded this frame never names a dead object.
  void Destroy(TextureHandle h);
  void Destroy(ProgramHandle h);
  void Destroy(TargetHandle h);
  void EndFrame();

  void Execute(const DrawList& list);
  // Rows bottom-up, four bytes a pixel. The rectangle must lie inside the target.
  void ReadPixels(TargetHandle target, int x, int y, int width, int height, uint8_t* out);
  // Reads the window's back buffer (framebuffer 0) before it is shown.
  void ReadWindowPixels(int x, int y, int width, int height, uint8_t* out);
  // Copies a target to the window's framebuffer 0, scaled to fill it.
  void BlitToWindow(TargetHandle target, int windowWidth, int windowHeight);

  const RenderStats& stats() const { return stats_; }
  void ResetStats() { stats_ = {}; }

 private:
  struct Texture {
    uint32_t name = 0;
    int width = 0, height = 0;
    uint32_t generation = 0;
    bool live = false;
    FilterMode filter = FilterMode::Bilinear;
    TextureWrapMode wrap = TextureWrapMode::Clamp;
    bool mipmaps = false;
  };
  struct Program {
    uint32_t name = 0;
    uint32_t generation = 0;
    bool live = false;
    std::vector<UniformInfo> uniforms;
    // The values last set, by location: a uniform that did not change is not set again.
    std::vector<UniformValue> current;
  };
  struct Target {
    uint32_t framebuffer = 0;
    uint32_t depth = 0;  // renderbuffer
    TextureHandle color;
    TextureHandle depthTexture;
    int width = 0, height = 0;
    uint32_t generation = 0;
    bool live = false;
  };

  Texture* Find(TextureHandle h);
  const Texture* Find(TextureHandle h) const;
  const Target* Find(TargetHandle h) const;
  template <class Slot, class H>
  static H Allocate(std::vector<Slot>& slots);

  // The state shadow.
  void UseProgram(uint32_t name);
  void BindTexture(int unit, uint32_t name);
  void BindFramebuffer(uint32_t name);
  void SetViewport(const IRect& r);
  void SetBlend(BlendMode mode);
  void SetDepth(bool test, bool write);
  void SetCull(bool back);
  void SetScissor(bool on, const IRect& r);
  void ForgetTexture(uint32_t name);

  int max_texture_size_ = 0;
  std::vector<Texture> textures_{1};
  std::vector<Program> programs_{1};
  std::vector<Target> targets_{1};
  std::vector<TextureHandle> dead_textures_;
  std::vector<ProgramHandle> dead_programs_;
  std::vector<TargetHandle> dead_targets_;

  uint32_t vao_ = 0, vbo_ = 0, ibo_ = 0;
  size_t vbo_capacity_ = 0, ibo_capacity_ = 0;

  struct Shadow {
    uint32_t program = 0;
    uint32_t textures[kMaxTextureUnits] = {};
    int activeUnit = 0;
    uint32_t framebuffer = 0;
    IRect viewport{-1, -1, -1, -1};
    int blend = -1;
    int depthTest = -1, depthWrite = -1, cull = -1, scissor = -1;
    IRect scissorRect{-1, -1, -1, -1};
  } shadow_;
  RenderStats stats_;
};

}  // namespace engine
