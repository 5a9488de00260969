// Recording canvases: renderers in draw order, neighbours with the same program, textures,
// material and clip merged into one draw, nothing reordered to batch better.
#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/engine.h"
#include "engine/render/render_internal.h"
#include "engine/ui/canvas.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas_renderer.h"

namespace engine {

namespace {

// Pixel spaces: the UI places a screen-space root canvas so that its world space is screen pixels
// (lower-left origin); a camera's viewport shows the whole screen, scaled to fit.
Vector2 ScreenToViewport(Vector2 viewport) {
  // Viewport pixels per screen pixel on each axis: a 540x960 viewport of a 1080x1920 screen gives
  // 0.5, 0.5. An axis with no screen size falls back to 1 instead of dividing by zero.
  Vector2 screen = Camera::screenSize();
  return {screen.x > 0 ? viewport.x / screen.x : 1.0f, screen.y > 0 ? viewport.y / screen.y : 1.0f};
}

// Moves vertices into the space's coordinates on the CPU, so graphics with different transforms
// can share a draw. It writes by index, so out must already hold at least verts.size() elements.
// The result's w is dropped, which is right only for matrices without perspective.
void PlaceVertices(std::span<const UIVertex> verts, const Matrix4x4& m, const Color& t, std::vector<GpuVertex>& out) {
  // The clamp comes before the rounding so the byte cannot wrap: 200 with a tint of 2 gives 400,
  // clamped to 255, and 255.5 truncates to 255.
  auto mul = [](uint8_t c, float k) { return static_cast<uint8_t>(std::clamp(c * k, 0.0f, 255.0f) + 0.5f); };
  for (size_t i = 0; i < verts.size(); ++i) {
    const UIVertex& v = verts[i];
    GpuVertex& g = out[i];
    glm::vec4 p = m * glm::vec4(v.position, 1);
    g.position[0] = p.x, g.position[1] = p.y, g.position[2] = p.z;
    g.normal[0] = g.normal[1] = g.normal[2] = 0;
    g.color[0] = mul(v.color.r, t.r), g.color[1] = mul(v.color.g, t.g);
    g.color[2] = mul(v.color.b, t.b), g.color[3] = mul(v.color.a, t.a);
    g.uv0[0] = v.uv0.x, g.uv0[1] = v.uv0.y;
    g.uv1[0] = v.uv1.x, g.uv1[1] = v.uv1.y;
  }
}

}  // namespace

// Walks depth first, parents before children. root is the outermost canvas above, own the nearest
// one or null when that is disabled, and order the sorting order in force. They are passed by
// value, so what a canvas changes reaches its own subtree and not its siblings.
void RenderSystem::Walk(const SceneObject& o, Canvas* root, Canvas* own, int order) {
  if (o.IsDestroyed() || !o.activeSelf()) return;
  // A failed dynamic_cast compares type names at every level of the class, and this walk visits
  // every component each frame: plain components can only be UI renderers, behaviours never are.
  static_assert(!std::is_base_of_v<Behaviour, CanvasRenderer>);
  static_assert(std::is_base_of_v<Behaviour, Canvas> && std::is_base_of_v<Behaviour, Camera> &&
                std::is_base_of_v<Behaviour, Renderer>);
  for (const auto& comp : o.components()) {
    Component* c = comp.get();
    if (c->IsDestroyed()) continue;
    if (!c->IsBehaviour()) {
      // root->enabled() is asked as well as own, because an enabled canvas nested in a disabled
      // root sets own again. The 0 holds the place of rootIndex, which ItemsOf fills in, and
      // ui_.size() records the walk order.
      if (auto* cr = dynamic_cast<CanvasRenderer*>(c); cr && root && own && root->enabled())
        ui_.push_back({cr, root, order, 0, cr->absoluteDepth, ui_.size()});
      continue;
    }
    if (auto* canvas = dynamic_cast<Canvas*>(c)) {
      // A disabled canvas hides what it holds; a nested one keeps its parent's order unless it
      // overrides it.
      own = canvas->enabled() ? canvas : nullptr;
      // A nested canvas with order 2 under a parent with order 5 stays at 5, or goes to 2 if it
      // overrides; a root uses its own value.
      order = !root || canvas->overrideSorting ? canvas->sortingOrder : order;
      if (!root) {
        root = canvas;
        if (!canvas->enabled()) continue;
        if (canvas->renderMode == RenderMode::WorldSpace) {
          world_canvases_.push_back(canvas);
        } else if (canvas->renderMode == RenderMode::ScreenSpaceCamera) {
          // Without a usable camera the canvas is drawn as an overlay instead of vanishing.
          auto* cam = dynamic_cast<Camera*>(canvas->worldCamera.get());
          (cam && cam->isActiveAndEnabled() ? camera_canvases_ : overlay_).push_back(canvas);
        } else {
          overlay_.push_back(canvas);
        }
      }
    } else if (auto* cam = dynamic_cast<Camera*>(c)) {
      if (cam->enabled()) cameras_.push_back(cam);
    } else if (auto* r = dynamic_cast<Renderer*>(c)) {
      if (r->enabled()) renderers_.push_back(r);
    }
  }
  for (const auto& child : o.children()) Walk(*child, root, own, order);
}

// Rebuilds the lists from the loaded scenes. Clearing happens before the engine check, so with no
// engine the lists are empty and hold no pointers from an earlier walk.
void RenderSystem::CollectScene() {
  overlay_.clear();
  camera_canvases_.clear();
  world_canvases_.clear();
  ui_.clear();
  cameras_.clear();
  renderers_.clear();
  Engine* e = Engine::Current();
  if (!e) return;
  for (Scene* s : e->loadedScenes())
    for (auto& root : s->roots()) Walk(*root, nullptr, nullptr, 0);
  std::stable_sort(cameras_.begin(), cameras_.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
}

// Copies the items under the given roots and sorts them for drawing. Order outranks the root: if
// root A has order 0 with an overriding nested canvas at 10 and root B has order 5, the result is
// A's 0, B's 5, A's 10. Next come the root's position in the argument, the depth and the walk
// order.
std::vector<RenderSystem::CanvasItem> RenderSystem::ItemsOf(const std::vector<Canvas*>& roots) {
  std::vector<CanvasItem> items;
  if (roots.empty()) return items;
  for (const CanvasItem& it : ui_) {
    auto at = std::find(roots.begin(), roots.end(), it.root);
    if (at == roots.end()) continue;
    items.push_back(it);
    items.back().rootIndex = static_cast<int>(at - roots.begin());
  }
  std::stable_sort(items.begin(), items.end(), [](const CanvasItem& a, const CanvasItem& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.rootIndex != b.rootIndex) return a.rootIndex < b.rootIndex;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.seq < b.seq;
  });
  return items;
}

void RenderSystem::RecordOverlays() {
  if (overlay_.empty()) return;
  BeginPass(frame_, {0, 0, width_, height_});
  Vector2 size{static_cast<float>(width_), static_cast<float>(height_)};
  // RecordCanvasItems brings the vertices to frame pixels, so this projection only maps 0..width
  // and 0..height to the clip range, with the origin at the lower left.
  Space space{frame_, {0, 0, width_, height_}, glm::ortho(0.0f, size.x, 0.0f, size.y, -10000.0f, 10000.0f), true, size};
  auto items = ItemsOf(overlay_);
  RecordCanvasItems(items, space);
  list_.passes.back().drawCount = static_cast<uint32_t>(list_.draws.size()) - list_.passes.back().drawBegin;
}

int RenderSystem::AddTopLayer(std::function<void()> record) {
  top_layers_.emplace_back(++next_top_layer_, std::move(record));
  return next_top_layer_;
}

void RenderSystem::RemoveTopLayer(int id) {
  std::erase_if(top_layers_, [id](const auto& l) { return l.first == id; });
}

void RenderSystem::RecordTopLayers() {
  if (top_layers_.empty()) return;
  BeginPass(frame_, {0, 0, width_, height_});
  top_projection_ = glm::ortho(0.0f, static_cast<float>(width_), 0.0f, static_cast<float>(height_), -1.0f, 1.0f);
  recording_top_ = true;
  // A copy: a layer may remove itself while it records.
  auto layers = top_layers_;
  // Because of the copy, a layer added here first records in the next call, and one removed by an
  // earlier layer still records this time.
  for (auto& l : layers) l.second();
  recording_top_ = false;
  list_.passes.back().drawCount = static_cast<uint32_t>(list_.draws.size()) - list_.passes.back().drawBegin;
}

void RenderSystem::RecordTopTriangles(const Texture2D* texture, const IRect* scissor, std::span<const GpuVertex> vertices,
                                      std::span<const uint32_t> indices) {
  if (!recording_top_) throw std::logic_error("RecordTopTriangles called outside a top layer");
  if (indices.empty() || indices.size() % 3 != 0) return;
  DrawCommand d;
  d.program = shaders_->Get(kShaderUIDefault, kShaderUIDefault);
  d.blend = BlendMode::Alpha;
  if (scissor) {
    int x0 = std::max(0, scissor->x), y0 = std::max(0, scissor->y);
    // Clipped to the frame by its edges: x -10 with width 30 becomes x 0 with width 20. A
    // rectangle with nothing left returns before any vertex is stored.
    int x1 = std::min(width_, scissor->x + scissor->width), y1 = std::min(height_, scissor->y + scissor->height);
    if (x1 <= x0 || y1 <= y0) return;
    d.scissor = true;
    d.scissorRect = {x0, y0, x1 - x0, y1 - y0};
  }
  TextureHandle tex = TextureFor(texture);
  BatchKey key{d.program, tex, nullptr, d.scissor, d.scissorRect};
  // Indices in the list are absolute: with 100 vertices already stored, a local index 2 is written
  // as 102.
  uint32_t base = static_cast<uint32_t>(list_.vertices.size());
  list_.vertices.insert(list_.vertices.end(), vertices.begin(), vertices.end());
  uint32_t first = static_cast<uint32_t>(list_.indices.size());
  for (uint32_t i : indices) {
    if (i >= vertices.size()) throw std::out_of_range("RecordTopTriangles: an index outside the vertices");
    list_.indices.push_back(base + i);
  }
  // A draw covers one unbroken index range, so besides equal state the last draw must end exactly
  // where these indices begin.
  bool merge = last_is_ui_ && key == last_key_ && !list_.draws.empty() &&
               list_.draws.back().indexBegin + list_.draws.back().indexCount == first;
  if (merge) {
    list_.draws.back().indexCount += static_cast<uint32_t>(indices.size());
    return;
  }
  AppendUniforms(d, nullptr, top_projection_, Matrix4x4(1.0f), top_projection_, tex);
  d.indexBegin = first;
  d.indexCount = static_cast<uint32_t>(indices.size());
  list_.draws.push_back(d);
  last_key_ = key;
  last_is_ui_ = true;
}

// Turns sorted items into draws: skips what cannot be drawn, places vertices through the cache,
// works out the scissor, then extends the last draw or starts a new one. The item order is kept,
// so only neighbours can merge.
void RenderSystem::RecordCanvasItems(std::vector<CanvasItem>& items, const Space& space) {
  last_is_ui_ = false;  // another space has another projection
  Vector2 fit = space.pixels ? ScreenToViewport(space.size) : Vector2(1, 1);
  Matrix4x4 pixelMatrix = glm::scale(Matrix4x4(1.0f), Vector3(fit, 1));
  for (const CanvasItem& it : items) {
    const CanvasRenderer& cr = *it.renderer;
    if (cr.cull || cr.indices().empty() || cr.vertices().empty()) continue;
    Matrix4x4 world = cr.transform()->localToWorldMatrix();
    Matrix4x4 m = space.pixels ? pixelMatrix * world : world;
    if (!IsFinite(m)) {
      WarnOnce("nan-ui:" + std::to_string(cr.GetInstanceID()),
               "UI graphic \"" + cr.sceneObject()->Name() + "\" has a transform that is not finite; it is not drawn");
      continue;
    }
    auto verts = cr.vertices();
    auto idx = cr.indices();
    // Meshes are kept across frames: indices are checked and vertices placed again only when the
    // mesh, its placement or its tint changed.
    UiCache& cache = ui_cache_[cr.GetInstanceID()];
    cache.frame = frame_serial_;
    if (cache.meshVersion != cr.meshVersion() || cache.vertexCount != verts.size()) {
      cache.meshVersion = cr.meshVersion();
      cache.vertexCount = verts.size();
      // Three indices per triangle and each below the vertex count; an index past the end would
      // make the GPU read outside this mesh, into whatever the shared list holds there.
      cache.valid = idx.size() % 3 == 0 &&
                    std::none_of(idx.begin(), idx.end(), [&](uint32_t i) { return i >= verts.size(); });
      cache.placed = false;
    }
    if (!cache.valid) {
      WarnOnce("bad-ui-mesh:" + std::to_string(cr.GetInstanceID()),
               "UI graphic \"" + cr.sceneObject()->Name() + "\" has indices outside its vertices; it is not drawn");
      continue;
    }
    const Material* mat = cr.material.get();
    std::string shader = mat && mat->shader() ? mat->shader()->Name() : std::string(kShaderUIDefault);
    DrawCommand d;
    d.program = shaders_->Get(shader, kShaderUIDefault);
    d.blend = BlendMode::Alpha;
    if (cr.hasRectClipping) {
      const UIRect& r = cr.clipRect;
      IRect s;
      if (space.pixels) {
        // Root space counts from the root rectangle's lower-left corner in root units; the root's
        // scale (the scale factor) turns them into screen pixels.
        Vector3 k = it.root->sceneObject()->transform()->lossyScale();
        float kx = k.x * fit.x, ky = k.y * fit.y;
        // The small offsets keep float noise from widening the box: an edge at 9.9995 floors to
        // 10, and one at 20.0005 ceils to 20. True fractions still round outwards, so 10.2 to 50.5
        // becomes 10 to 51.
        s = {space.viewport.x + static_cast<int>(std::floor(r.xMin * kx + 1e-3f)),
             space.viewport.y + static_cast<int>(std::floor(r.yMin * ky + 1e-3f)), 0, 0};
        s.width = space.viewport.x + static_cast<int>(std::ceil(r.xMax * kx - 1e-3f)) - s.x;
        s.height = space.viewport.y + static_cast<int>(std::ceil(r.yMax * ky - 1e-3f)) - s.y;
      } else {
        // A world canvas's clip rectangle: its corners on screen, boxed.
        Matrix4x4 rootWorld = it.root->sceneObject()->transform()->localToWorldMatrix();
        Vector2 origin{0, 0};
        // The clip rectangle counts from the root rectangle's lower-left corner, so that corner is
        // added to get the root's local coordinates.
        if (auto* rt = it.root->sceneObject()->rectTransform()) origin = {rt->rect().x, rt->rect().y};
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        // The two bits of k choose the corner: 0 is xMin, yMin; 1 is xMax, yMin; 2 is xMin, yMax;
        // 3 is xMax, yMax.
        for (int k = 0; k < 4; ++k) {
          glm::vec4 p = space.projection * rootWorld *
                        glm::vec4(origin.x + (k & 1 ? r.xMax : r.xMin), origin.y + (k & 2 ? r.yMax : r.yMin), 0, 1);
          float w = p.w != 0 ? p.w : 1e-7f;
          // From -1..1 to pixels: 0.5 in a viewport 200 wide starting at 0 gives 0.75 * 200 = 150.
          float sx = space.viewport.x + (p.x / w * 0.5f + 0.5f) * space.viewport.width;
          float sy = space.viewport.y + (p.y / w * 0.5f + 0.5f) * space.viewport.height;
          lo[0] = std::min(lo[0], sx), lo[1] = std::min(lo[1], sy);
          hi[0] = std::max(hi[0], sx), hi[1] = std::max(hi[1], sy);
        }
        s = {static_cast<int>(std::floor(lo[0])), static_cast<int>(std::floor(lo[1])), 0, 0};
        s.width = static_cast<int>(std::ceil(hi[0])) - s.x;
        s.height = static_cast<int>(std::ceil(hi[1])) - s.y;
      }
      d.scissor = true;
      d.scissorRect = {s.x, s.y, std::max(0, s.width), std::max(0, s.height)};
      if (d.scissorRect.width == 0 || d.scissorRect.height == 0) continue;
    }
    const Texture2D* tex = cr.texture ? cr.texture.get() : mat ? mat->mainTexture().get() : nullptr;
    TextureHandle mainTexture = TextureFor(tex);
    // The material decides every other texture and uniform, so these five name the state.
    BatchKey key{d.program, mainTexture, mat, d.scissor, d.scissorRect};
    bool merge = last_is_ui_ && key == last_key_ && !list_.draws.empty();

    const Color& t = cr.tint;
    // In a pixel space the matrix includes the viewport fit, so a changed fit also leads to newly
    // placed vertices.
    if (!cache.placed || cache.matrix != m || !(cache.tint == t)) {
      cache.placed = true;
      cache.matrix = m;
      cache.tint = t;
      cache.vertices.resize(verts.size());
      PlaceVertices(verts, m, t, cache.vertices);
    }
    uint32_t base = static_cast<uint32_t>(list_.vertices.size());
    list_.vertices.insert(list_.vertices.end(), cache.vertices.begin(), cache.vertices.end());
    uint32_t first = static_cast<uint32_t>(list_.indices.size());
    for (uint32_t i : idx) list_.indices.push_back(base + i);

    if (merge && list_.draws.back().indexBegin + list_.draws.back().indexCount == first) {
      list_.draws.back().indexCount += static_cast<uint32_t>(idx.size());
      continue;
    }
    AppendUniforms(d, mat, space.projection, Matrix4x4(1.0f), space.projection, mainTexture);
    d.indexBegin = first;
    d.indexCount = static_cast<uint32_t>(idx.size());
    list_.draws.push_back(d);
    last_key_ = key;
    last_is_ui_ = true;
  }
}

}  // namespace engine
