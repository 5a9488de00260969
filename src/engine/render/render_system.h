// The renderer: each frame it records what the cameras and canvases show into a draw list, has
// the GL backend execute it into a frame target of its own, and keeps that frame for read-backs,
// screenshots and the window. Owns the GPU copies of textures and render textures.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/render/camera.h"
#include "engine/render/draw_list.h"
#include "engine/render/gl_backend.h"
#include "engine/render/gl_context.h"
#include "engine/render/shader_library.h"

namespace engine {

class Engine;
class Canvas;
class CanvasRenderer;
class Renderer;

class RenderSystem {
 public:
  // Makes the context current; throws RenderError when the GL set-up fails.
  explicit RenderSystem(GLContext& context);
  ~RenderSystem();
  RenderSystem(const RenderSystem&) = delete;
  RenderSystem& operator=(const RenderSystem&) = delete;

  // The renderer of the engine that runs (the last one made and not yet destroyed), or null.
  static RenderSystem* Current();

  // Renders in the engine's render phase; GL deletes wait for the end of the frame.
  void Attach(Engine& engine);
  void Detach();

  // The frame is the screen: cameras without a target texture draw into it.
  void SetFrameSize(int width, int height);
  int frameWidth() const { return width_; }
  int frameHeight() const { return height_; }

  void RenderFrame();
  // Draws one camera (its scene and its camera canvases) into a render texture at once, outside
  // the frame; the visibility of renderers is left alone.
  void RenderCamera(Camera& camera, RenderTexture& target);

  // The last frame, four bytes a pixel, rows bottom-up.
  std::vector<uint8_t> ReadFrame();
  // Copies `source` (pixels from the lower left) of RenderTexture::active, or of the frame when
  // none is active, into `dest` at (destX, destY). Call Apply on the texture to upload it again.
  void ReadPixels(Texture2D& dest, const Rect& source, int destX, int destY);
  // The frame as a PNG file, written whole or not at all; throws RenderError naming the file.
  void SaveFramePng(const std::string& path);

  // Windowed contexts: blit the frame into the window (scaled to its drawable size) and swap.
  void Present();
  void BlitFrameToWindow();

  const RenderStats& frameStats() const { return frame_stats_; }
  GLBackend& gl() { return *gl_; }
  ShaderLibrary& shaders() { return *shaders_; }
  GLContext& context() { return context_; }

  // The one directional light of the simple lit shader.
  Vector3 lightDirection{0.3f, -1.0f, 0.5f};
  Color lightColor{1, 1, 1, 1};
  Color ambientLight{0.25f, 0.25f, 0.25f, 1};
  // Textures above this side are drawn downscaled (0: the GPU's own limit).
  int textureSizeLimit = 0;
  // What the frame shows where no camera clears it (also the colour of a frame without cameras).
  Color emptyColor{0, 0, 0, 1};

  // Layers drawn after every camera and overlay canvas, in the order added (the immediate-mode
  // GUI). Each records its triangles with RecordTopTriangles.
  int AddTopLayer(std::function<void()> record);
  void RemoveTopLayer(int id);
  // Only while a top layer records: triangles in frame pixels from the lower left, straight alpha,
  // indices into `vertices`; a scissor in the same pixels, or null for none.
  void RecordTopTriangles(const Texture2D* texture, const IRect* scissor, std::span<const GpuVertex> vertices,
                          std::span<const uint32_t> indices);

  // Used by the recording code.
  TextureHandle TextureFor(const Texture2D* texture);
  TargetHandle TargetFor(RenderTexture& texture);
  void WarnOnce(const std::string& key, const std::string& message);

 private:
  struct Space;
  struct CanvasItem;
  void EnsureFrameTarget();
  void RecordCamera(Camera& camera, TargetHandle target, Vector2 targetSize, std::vector<Renderer*>* seen);
  void RecordRenderers(Camera& camera, const Matrix4x4& viewProj, std::vector<Renderer*>* seen);
  void RecordCanvasItems(std::vector<CanvasItem>& items, const Space& space);
  void RecordOverlays();
  void RecordTopLayers();
  // One walk over the loaded scenes a frame: cameras, renderers, root canvases, UI renderers.
  void CollectScene();
  void Walk(const SceneObject& o, Canvas* root, Canvas* own, int order);
  std::vector<CanvasItem> ItemsOf(const std::vector<Canvas*>& roots);
  const Material* NamedMaterial(const std::string& name);
  void AppendUniforms(DrawCommand& d, const Material* material, const Matrix4x4& mvp, const Matrix4x4& model,
                      const Matrix4x4& viewProj, TextureHandle mainTexture);
  RenderPass& BeginPass(TargetHandle target, IRect viewport);

  GLContext& context_;
  std::unique_ptr<GLBackend> gl_;
  std::unique_ptr<ShaderLibrary> shaders_;
  Engine* engine_ = nullptr;
  int render_hook_ = 0, end_hook_ = 0;
  RenderSystem* previous_ = nullptr;

  int width_ = 0, height_ = 0;
  TargetHandle frame_;
  int frame_w_ = 0, frame_h_ = 0;
  TextureHandle white_;

  struct CachedTexture {
    std::weak_ptr<const Object> owner;
    TextureHandle handle;
    uint64_t revision = 0;
    int width = 0, height = 0;
  };
  std::map<int, CachedTexture> textures_;
  struct CachedTarget {
    std::weak_ptr<const Object> owner;
    TargetHandle handle;
  };
  std::map<int, CachedTarget> targets_;
  // Depth copies of cameras with a depth texture, by camera; the latest is _CameraDepthTexture.
  struct DepthCopy {
    Ref<Camera> camera;
    TargetHandle target;
    int width = 0, height = 0;
  };
  std::map<int, DepthCopy> depth_copies_;
  TextureHandle camera_depth_;

  DrawList list_;
  // The key of the last recorded UI draw, so neighbours with the same state merge.
  struct BatchKey {
    ProgramHandle program;
    TextureHandle mainTexture;
    const Material* material = nullptr;
    bool clip = false;
    IRect clipRect{};
    bool operator==(const BatchKey&) const = default;
  };
  BatchKey last_key_;
  bool last_is_ui_ = false;

  std::vector<std::pair<int, std::function<void()>>> top_layers_;
  int next_top_layer_ = 0;
  bool recording_top_ = false;
  Matrix4x4 top_projection_{1.0f};

  std::vector<Canvas*> overlay_, camera_canvases_, world_canvases_;
  std::vector<Camera*> cameras_;
  std::vector<Renderer*> renderers_;
  std::vector<CanvasItem> ui_;
  std::vector<Ref<Renderer>> visible_;
  std::set<std::string> warned_;
  RenderStats frame_stats_;
  std::vector<Vector3> skin_positions_, skin_normals_;
  std::map<std::string, std::shared_ptr<Material>> named_materials_;
  // Placed vertices of each UI renderer, kept while its mesh, placement and tint stay.
  struct UiCache {
    uint64_t meshVersion = ~uint64_t{0};
    size_t vertexCount = 0;
    bool valid = false, placed = false;
    Matrix4x4 matrix{1.0f};
    Color tint{};
    std::vector<GpuVertex> vertices;
    uint64_t frame = 0;
  };
  std::unordered_map<int, UiCache> ui_cache_;
  uint64_t frame_serial_ = 0;
};

}  // namespace engine
