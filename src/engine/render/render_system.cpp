/*
 * Records what the scene shows into one draw list, has the GL backend execute it into an offscreen
 * frame target, and keeps GPU copies of textures and render textures in caches keyed by instance
 * ID. RenderFrame collects the scene, drops stale copies, records cameras, overlays and top layers
 * in that order, executes the list and only then reports visibility. RenderCamera clears and
 * refills the same list, so it must not run while a frame is being recorded. Frame rendering,
 * read-backs and window blits make the context current first; TextureFor and TargetFor rely on
 * their callers for that.
 */
#include "engine/render/render_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/render/image_file.h"
#include "engine/render/render_internal.h"
#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"

namespace engine {

namespace {

// The newest renderer; each constructor saves the earlier value in previous_ and the destructor
// puts it back, so renderers nest like a stack.
RenderSystem* g_current = nullptr;

// Nearest-neighbour shrink for textures above the GPU's limit; keeps the aspect ratio.
std::vector<uint8_t> Shrink(const uint8_t* src, int w, int h, int maxSide, int& outW, int& outH) {
  // The longer side lands on maxSide: 4096x1024 with a limit of 2048 gives k = 0.5 and 2048x512.
  // The lower bound of 1 matters for thin images: 8192x2 gives k = 0.25 and a height of 0.5, which
  // would truncate to 0.
  double k = static_cast<double>(maxSide) / std::max(w, h);
  outW = std::max(1, static_cast<int>(w * k));
  outH = std::max(1, static_cast<int>(h * k));
  std::vector<uint8_t> out(static_cast<size_t>(outW) * outH * 4);
  for (int y = 0; y < outH; ++y) {
    // Sampling at the middle of the output row spreads the picks evenly: from 4 rows to 2, rows 1
    // and 3 are taken. The min keeps rounding from stepping past the last row.
    int sy = std::min(h - 1, static_cast<int>((y + 0.5) * h / outH));
    for (int x = 0; x < outW; ++x) {
      int sx = std::min(w - 1, static_cast<int>((x + 0.5) * w / outW));
      std::copy_n(src + (static_cast<size_t>(sy) * w + sx) * 4, 4, out.data() + (static_cast<size_t>(y) * outW + x) * 4);
    }
  }
  return out;
}

}  // namespace

bool IsFinite(const Matrix4x4& m) {
  const float* p = glm::value_ptr(m);
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

// The order matters: the backend needs a current context, the shader library needs the backend,
// and SetFrameSize asks the backend for its size limit. The 1x1 white texture stands in wherever a
// draw has no usable texture.
RenderSystem::RenderSystem(GLContext& context) : context_(context) {
  context_.MakeCurrent();
  gl_ = std::make_unique<GLBackend>();
  shaders_ = std::make_unique<ShaderLibrary>(*gl_);
  const uint8_t white[4] = {255, 255, 255, 255};
  white_ = gl_->CreateTexture(1, 1, white);
  previous_ = g_current;
  g_current = this;
  Vector2 s = Camera::screenSize();
  SetFrameSize(static_cast<int>(s.x), static_cast<int>(s.y));
}

RenderSystem::~RenderSystem() {
  // The hooks capture this, so they go first. The context must be current while GL objects are
  // freed, and the shader library goes before the backend it was built on.
  Detach();
  context_.MakeCurrent();
  shaders_.reset();
  gl_.reset();
  if (g_current == this) g_current = previous_;
}

RenderSystem* RenderSystem::Current() { return g_current; }

// Detaching first means a renderer never has hooks in two engines through this class.
void RenderSystem::Attach(Engine& engine) {
  Detach();
  engine_ = &engine;
  render_hook_ = engine.AddHook(Phase::Render, [this] { RenderFrame(); });
  end_hook_ = engine.AddHook(Phase::EndOfFrame, [this] { gl_->EndFrame(); });
}

void RenderSystem::Detach() {
  if (!engine_) return;
  // The pointer is only compared here, not followed, because the engine may already be gone; its
  // hooks are removed only when it is still the current one.
  if (Engine::Current() == engine_) {
    engine_->RemoveHook(render_hook_);
    engine_->RemoveHook(end_hook_);
  }
  engine_ = nullptr;
}

// Sizes are clamped, so 0 becomes 1, and the cameras are told the clamped size. The target itself
// is replaced later, by EnsureFrameTarget.
void RenderSystem::SetFrameSize(int width, int height) {
  int max = gl_->maxTextureSize();
  width_ = std::clamp(width, 1, max);
  height_ = std::clamp(height, 1, max);
  Camera::SetScreenSize({static_cast<float>(width_), static_cast<float>(height_)});
}

void RenderSystem::WarnOnce(const std::string& key, const std::string& message) {
  // insert reports true only for a new key, so putting an ID in the key gives each texture its own
  // single warning.
  if (warned_.insert(key).second) Console::Warning(message);
}

void RenderSystem::EnsureFrameTarget() {
  if (frame_ && frame_w_ == width_ && frame_h_ == height_) return;
  if (frame_) gl_->Destroy(frame_);
  frame_ = gl_->CreateTarget(width_, height_, true);
  frame_w_ = width_;
  frame_h_ = height_;
}

TextureHandle RenderSystem::TextureFor(const Texture2D* tex) {
  if (!tex || tex->IsDestroyed()) return white_;
  int id = tex->GetInstanceID();
  auto it = textures_.find(id);
  // An expired owner means the handle may belong to an earlier texture with the same ID, so it is
  // dropped and not reused.
  if (it != textures_.end() && it->second.owner.expired()) {
    gl_->Destroy(it->second.handle);
    textures_.erase(it);
    it = textures_.end();
  }
  if (tex->Width() <= 0 || tex->Height() <= 0) {
    WarnOnce("empty-texture:" + std::to_string(id),
             "Texture \"" + tex->Name() + "\" is 0x0; drawing it as white");
    return white_;
  }
  // A hit needs the same revision and source size. Filter and wrap modes are not part of that
  // test, so they are applied on hits as well as after uploads.
  if (it != textures_.end() && it->second.revision == tex->Revision() && it->second.width == tex->Width() &&
      it->second.height == tex->Height()) {
    gl_->SetSampling(it->second.handle, tex->filterMode, tex->wrapMode);
    return it->second.handle;
  }
  const uint8_t* pixels = tex->RawData().data();
  int w = tex->Width(), h = tex->Height();
  std::vector<uint8_t> shrunk;
  int max = gl_->maxTextureSize();
  if (textureSizeLimit > 0) max = std::min(max, textureSizeLimit);
  if (w > max || h > max) {
    int sw = 0, sh = 0;
    shrunk = Shrink(pixels, w, h, max, sw, sh);
    WarnOnce("big-texture:" + std::to_string(id), "Texture \"" + tex->Name() + "\" is " + std::to_string(w) + "x" +
                                                     std::to_string(h) + ", above the limit of " +
                                                     std::to_string(max) + "; drawing it downscaled to " +
                                                     std::to_string(sw) + "x" + std::to_string(sh));
    pixels = shrunk.data();
    w = sw;
    h = sh;
  }
  if (it == textures_.end()) {
    CachedTexture c;
    c.owner = tex->weak_from_this();
    c.handle = gl_->CreateTexture(w, h, pixels);
    it = textures_.emplace(id, c).first;
  } else {
    gl_->UpdateTexture(it->second.handle, w, h, pixels);
  }
  // The texture's own size is stored, not the shrunk w and h. Otherwise a 4096 texture drawn at
  // 2048 would miss the cache and be uploaded again on every call.
  it->second.revision = tex->Revision();
  it->second.width = tex->Width();
  it->second.height = tex->Height();
  gl_->SetSampling(it->second.handle, tex->filterMode, tex->wrapMode);
  return it->second.handle;
}

TargetHandle RenderSystem::TargetFor(RenderTexture& rt) {
  int id = rt.GetInstanceID();
  auto it = targets_.find(id);
  // A target is also remade when the backend no longer knows its handle. Size needs no check,
  // since a RenderTexture's size is fixed at construction.
  if (it != targets_.end() && (it->second.owner.expired() || !gl_->IsLive(it->second.handle))) {
    gl_->Destroy(it->second.handle);
    targets_.erase(it);
    it = targets_.end();
  }
  if (it == targets_.end()) {
    CachedTarget c;
    c.owner = rt.weak_from_this();
    c.handle = gl_->CreateTarget(std::min(rt.width(), gl_->maxTextureSize()), std::min(rt.height(), gl_->maxTextureSize()),
                                 rt.depth() != 0);
    it = targets_.emplace(id, c).first;
  }
  return it->second.handle;
}

// The returned reference holds only until the next BeginPass, which may reallocate the pass list.
// Clearing last_is_ui_ keeps a UI draw from merging with one in the previous pass.
RenderPass& RenderSystem::BeginPass(TargetHandle target, IRect viewport) {
  RenderPass p;
  p.target = target;
  p.viewport = viewport;
  p.drawBegin = static_cast<uint32_t>(list_.draws.size());
  list_.passes.push_back(p);
  last_is_ui_ = false;
  return list_.passes.back();
}

void RenderSystem::AppendUniforms(DrawCommand& d, const Material* m, const Matrix4x4& mvp, const Matrix4x4& model,
                                  const Matrix4x4& viewProj, TextureHandle mainTexture) {
  // d.program must be set by now, as its uniforms are what is walked. The values of one draw lie
  // together in list_.uniforms, from uniformBegin for uniformCount entries.
  d.uniformBegin = static_cast<uint32_t>(list_.uniforms.size());
  int unit = 0;
  for (const UniformInfo& u : gl_->Uniforms(d.program)) {
    UniformValue v;
    v.location = u.location;
    auto mat = [&](const Matrix4x4& x) {
      v.kind = UniformValue::Mat4;
      std::copy_n(glm::value_ptr(x), 16, v.value);
    };
    auto vec = [&](float a, float b, float c, float e) {
      v.kind = UniformValue::Vec4;
      v.value[0] = a, v.value[1] = b, v.value[2] = c, v.value[3] = e;
    };
    // These names are filled by the renderer before the material is asked, so a material property
    // of the same name has no effect.
    if (u.name == "u_MVP") mat(mvp);
    else if (u.name == "u_Model") mat(model);
    else if (u.name == "u_ViewProj") mat(viewProj);
    else if (u.name == "u_LightDir") vec(lightDirection.x, lightDirection.y, lightDirection.z, 0);
    else if (u.name == "u_LightColor") vec(lightColor.r, lightColor.g, lightColor.b, lightColor.a);
    else if (u.name == "u_Ambient") vec(ambientLight.r, ambientLight.g, ambientLight.b, ambientLight.a);
    else if (IsSamplerType(u.type)) {
      // continue skips the push_back below too, so samplers beyond the unit limit get no entry at
      // all.
      if (unit >= kMaxTextureUnits) continue;
      v.kind = UniformValue::Sampler;
      v.sampler = unit;
      // _MainTex comes from the caller, not from the material. Without a depth copy
      // _CameraDepthTexture is white, which reads as 1; other samplers without a material texture
      // get white through TextureFor.
      if (u.name == "_MainTex") d.textures[static_cast<size_t>(unit)] = mainTexture;
      else if (u.name == "_CameraDepthTexture") d.textures[static_cast<size_t>(unit)] = camera_depth_ ? camera_depth_ : white_;
      else d.textures[static_cast<size_t>(unit)] = TextureFor(m ? m->GetTexture(u.name).get() : nullptr);
      ++unit;
    } else if (IsMatrixType(u.type)) {
      mat(m ? m->GetMatrix(u.name) : Matrix4x4(1.0f));
    } else if (IsVec4Type(u.type)) {
      // Colours default to white (a tint that changes nothing), vectors to zero.
      glm::vec4 x = u.name == "_Color" || u.name.find("Color") != std::string::npos ? glm::vec4(1) : glm::vec4(0);
      if (m) {
        // A colour property wins over a vector of the same name; the name-based default stays only
        // if the material has neither.
        if (auto c = m->colors().find(u.name); c != m->colors().end()) x = {c->second.r, c->second.g, c->second.b, c->second.a};
        else if (auto w = m->vectors().find(u.name); w != m->vectors().end()) x = w->second;
      }
      vec(x.x, x.y, x.z, x.w);
    } else {
      v.kind = UniformValue::Float;
      if (m) {
        // Floats are looked up before ints, and an int is converted, so a material may set a float
        // uniform through either.
        if (auto f = m->floats().find(u.name); f != m->floats().end()) v.value[0] = f->second;
        else if (auto i = m->ints().find(u.name); i != m->ints().end()) v.value[0] = static_cast<float>(i->second);
      }
    }
    list_.uniforms.push_back(v);
  }
  d.uniformCount = static_cast<uint32_t>(list_.uniforms.size()) - d.uniformBegin;
}

void RenderSystem::RenderFrame() {
  context_.MakeCurrent();
  EnsureFrameTarget();
  list_.Clear();
  CollectScene();
  // Raised before recording, so that the ui_cache_ sweep after drawing can tell this frame's
  // entries from older ones.
  ++frame_serial_;
  // GPU copies of textures and targets whose assets are gone.
  std::erase_if(textures_, [&](auto& e) {
    if (auto o = e.second.owner.lock(); o && !o->IsDestroyed()) return false;
    gl_->Destroy(e.second.handle);
    return true;
  });
  std::erase_if(targets_, [&](auto& e) {
    if (auto o = e.second.owner.lock(); o && !o->IsDestroyed()) return false;
    gl_->Destroy(e.second.handle);
    return true;
  });
  // Reset each frame, so nothing samples a depth copy left over from the previous one.
  camera_depth_ = {};
  for (auto it = depth_copies_.begin(); it != depth_copies_.end();) {
    // The copy goes when its camera is gone or no longer asks for a depth texture.
    if (it->second.camera && it->second.camera->depthTextureMode == DepthTextureMode::Depth) {
      ++it;
    } else {
      gl_->Destroy(it->second.target);
      it = depth_copies_.erase(it);
    }
  }
  std::vector<Renderer*> seen;
  const std::vector<Camera*> cameras = cameras_;

  // Whatever no camera covers shows the empty colour.
  RenderPass& base = BeginPass(frame_, {0, 0, width_, height_});
  base.clearColor = true;
  base.clearDepth = false;  // cameras clear depth by their own flags
  base.clear[0] = emptyColor.r, base.clear[1] = emptyColor.g, base.clear[2] = emptyColor.b, base.clear[3] = emptyColor.a;
  if (cameras.empty() && overlay_.empty())
    WarnOnce("no-camera", "No camera renders and no overlay canvas is drawn: the frame shows only its clear colour");

  for (Camera* cam : cameras) {
    // Cameras drawing into a texture also add to seen, so a renderer shown only there still counts
    // as visible.
    if (cam->targetTexture) RecordCamera(*cam, TargetFor(*cam->targetTexture), cam->targetSize(), &seen);
    else RecordCamera(*cam, frame_, {static_cast<float>(width_), static_cast<float>(height_)}, &seen);
  }
  RecordOverlays();
  RecordTopLayers();
  // Reset right before Execute, so frame_stats_ covers this frame's list and not draws made by
  // RenderCamera in between.
  gl_->ResetStats();
  gl_->Execute(list_);
  frame_stats_ = gl_->stats();
  std::erase_if(ui_cache_, [&](const auto& e) { return e.second.frame != frame_serial_; });

  // Visibility after drawing: callbacks may change the scene, never the list being drawn.
  // Callbacks go in scene order (repeatable runs); the sorted copy only answers "was it seen".
  std::vector<Renderer*> lookup = seen;
  std::sort(lookup.begin(), lookup.end());
  std::vector<Ref<Renderer>> now;
  // References are taken before any callback runs: SetVisible may lead to a renderer being
  // destroyed, and a Ref can be tested where the raw pointer in seen could not.
  for (Renderer* r : seen) now.emplace_back(r);
  for (auto& old : visible_)
    if (Renderer* r = old.get(); r && !std::binary_search(lookup.begin(), lookup.end(), r)) r->SetVisible(false);
  for (auto& r : now)
    if (r) r->SetVisible(true);
  visible_ = std::move(now);
}

// Passing null for seen leaves visibility untouched. The cache sweeps and the frame serial belong
// to RenderFrame alone.
void RenderSystem::RenderCamera(Camera& camera, RenderTexture& target) {
  context_.MakeCurrent();
  list_.Clear();
  CollectScene();
  RecordCamera(camera, TargetFor(target), {static_cast<float>(target.width()), static_cast<float>(target.height())},
               nullptr);
  gl_->Execute(list_);
}

std::vector<uint8_t> RenderSystem::ReadFrame() {
  context_.MakeCurrent();
  // Makes the target match the size the buffer is given. After a size change this is a new target,
  // with nothing drawn into it until the next RenderFrame.
  EnsureFrameTarget();
  std::vector<uint8_t> out(static_cast<size_t>(width_) * height_ * 4);
  gl_->ReadPixels(frame_, 0, 0, width_, height_, out.data());
  return out;
}

void RenderSystem::ReadPixels(Texture2D& dest, const Rect& source, int destX, int destY) {
  context_.MakeCurrent();
  TargetHandle from = frame_;
  int tw = width_, th = height_;
  if (RenderTexture::active) {
    from = TargetFor(*RenderTexture::active);
    tw = RenderTexture::active->width();
    th = RenderTexture::active->height();
  } else {
    EnsureFrameTarget();
  }
  // The part of the rectangle that lies inside both the source and the texture.
  int x0 = static_cast<int>(std::lround(source.x)), y0 = static_cast<int>(std::lround(source.y));
  int w = static_cast<int>(std::lround(source.width)), h = static_cast<int>(std::lround(source.height));
  // Example: a 100x50 rectangle at (-10, 0) from a 640x480 frame into a 64x64 texture at (0, 0).
  // sx becomes 0 and dx 10, ex is min(90, 640, 54) = 54, so 54x50 pixels land at (10, 0).
  int sx = std::max(x0, 0), sy = std::max(y0, 0);
  int dx = destX + (sx - x0), dy = destY + (sy - y0);
  int ex = std::min({x0 + w, tw, sx + dest.Width() - dx}), ey = std::min({y0 + h, th, sy + dest.Height() - dy});
  // A negative destination cuts the near edge: dx = -5 moves sx up by 5. ex stays right, because
  // it depends on sx - dx, which this does not change.
  if (dx < 0) sx -= dx, dx = 0;
  if (dy < 0) sy -= dy, dy = 0;
  int cw = ex - sx, ch = ey - sy;
  if (cw <= 0 || ch <= 0) {
    WarnOnce("read-outside", "ReadPixels: the rectangle lies outside the source or the texture; nothing is read");
    return;
  }
  std::vector<uint8_t> px(static_cast<size_t>(cw) * ch * 4);
  gl_->ReadPixels(from, sx, sy, cw, ch, px.data());
  // RGB24 has no alpha channel, so the frame's alpha is replaced by opaque.
  if (dest.Format() == TextureFormat::RGB24)
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  std::vector<Color32> c(static_cast<size_t>(cw) * ch);
  // Needs Color32 to be exactly four bytes in RGBA order.
  std::memcpy(c.data(), px.data(), px.size());
  dest.SetPixels32(dx, dy, cw, ch, c);
}

void RenderSystem::SaveFramePng(const std::string& path) {
  std::vector<uint8_t> px = ReadFrame();
  // The rows go out bottom-up as ReadFrame returns them, which is what the writer expects; alpha
  // is left out, so the file is RGB.
  WritePngFileAtomically(path, px, width_, height_, false);
}

void RenderSystem::BlitFrameToWindow() {
  if (!context_.hasWindow()) return;
  context_.MakeCurrent();
  EnsureFrameTarget();
  gl_->BlitToWindow(frame_, context_.drawableWidth(), context_.drawableHeight());
}

void RenderSystem::Present() {
  // Tested here as well as in BlitFrameToWindow, since the swap below must also be skipped without
  // a window.
  if (!context_.hasWindow()) return;
  BlitFrameToWindow();
  context_.Present();
}

}  // namespace engine
