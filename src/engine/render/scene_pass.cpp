// Recording what a camera sees: clearing, mesh and skinned renderers in queue order, then the
// world-space and camera canvases it shows.
#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/engine.h"
#include "engine/render/render_internal.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/canvas.h"

namespace engine {

namespace {

// Fallback queues for a draw whose material is absent or has a negative renderQueue. They lie on
// either side of the 2500 split in RecordRenderers, so one draws opaque and the other blends.
constexpr int kGeometryQueue = 2000;
constexpr int kTransparentQueue = 3000;

// Conservative clip-space test: a box that misses the frustum without lying wholly beyond any
// single plane still passes, which costs a draw but loses nothing. An empty box fails, since its
// zero corners stand for no vertex.
bool InFrustum(const Bounds& b, const Matrix4x4& mvp) {
  if (b.empty) return false;
  // Outside when all eight corners lie beyond one clip plane.
  int outside[6] = {};
  for (int i = 0; i < 8; ++i) {
    // The low three bits of i pick max or min per axis, so i = 5 (binary 101) gives max.x, min.y,
    // max.z.
    glm::vec4 p = mvp * glm::vec4(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z, 1);
    // Tested against w instead of dividing by it: a corner behind the eye has negative w, and the
    // division would mirror it into view.
    outside[0] += p.x < -p.w;
    outside[1] += p.x > p.w;
    outside[2] += p.y < -p.w;
    outside[3] += p.y > p.w;
    outside[4] += p.z < -p.w;
    outside[5] += p.z > p.w;
  }
  for (int k : outside)
    if (k == 8) return false;
  return true;
}

void Put(GpuVertex& v, const Vector3& p, const Vector3& n, const Color& c, const glm::vec2& uv0, const glm::vec2& uv1) {
  v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
  v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
  Color32 c32 = ToColor32(c);
  v.color[0] = c32.r, v.color[1] = c32.g, v.color[2] = c32.b, v.color[3] = c32.a;
  v.uv0[0] = uv0.x, v.uv0[1] = uv0.y;
  v.uv1[0] = uv1.x, v.uv1[1] = uv1.y;
}

}  // namespace

// Returns a pointer owned by named_materials_. A name Shader::Find does not know still gets a
// Shader made with that name, so the program lookup can choose the fallback and warn.
const Material* RenderSystem::NamedMaterial(const std::string& name) {
  auto& m = named_materials_[name];
  if (!m) {
    auto shader = Shader::Find(name);
    m = std::make_shared<Material>(shader ? shader : std::make_shared<Shader>(name), name);
  }
  return m.get();
}

// Appends one pass for the camera, then its draws in painting order: renderers, world-space
// canvases, then the canvases tied to this camera. A viewport that rounds to nothing or a
// transform that is not finite records no pass.
void RenderSystem::RecordCamera(Camera& cam, TargetHandle target, Vector2 size, std::vector<Renderer*>* seen) {
  float x0 = std::clamp(cam.rect.x, 0.0f, 1.0f), y0 = std::clamp(cam.rect.y, 0.0f, 1.0f);
  float x1 = std::clamp(cam.rect.x + cam.rect.width, 0.0f, 1.0f), y1 = std::clamp(cam.rect.y + cam.rect.height, 0.0f, 1.0f);
  // Both edges are rounded and the size is their difference, so adjoining viewports neither
  // overlap nor leave a gap: halves of a 101-pixel target split at 51, giving widths 51 and 50.
  IRect vp{static_cast<int>(std::lround(x0 * size.x)), static_cast<int>(std::lround(y0 * size.y)), 0, 0};
  vp.width = static_cast<int>(std::lround(x1 * size.x)) - vp.x;
  vp.height = static_cast<int>(std::lround(y1 * size.y)) - vp.y;
  if (vp.width <= 0 || vp.height <= 0) return;
  if (!IsFinite(cam.transform()->localToWorldMatrix())) {
    WarnOnce("nan-camera:" + std::to_string(cam.GetInstanceID()),
             "Camera on \"" + cam.sceneObject()->Name() + "\" has a transform that is not finite; it draws nothing");
    return;
  }
  RenderPass& pass = BeginPass(target, vp);
  if (cam.clearFlags == CameraClearFlags::SolidColor) {
    pass.clearColor = true;
    const Color& c = cam.backgroundColor;
    pass.clear[0] = c.r, pass.clear[1] = c.g, pass.clear[2] = c.b, pass.clear[3] = c.a;
  }
  pass.clearDepth = cam.clearFlags != CameraClearFlags::Nothing;
  if (cam.depthTextureMode == DepthTextureMode::Depth) {
    DepthCopy& copy = depth_copies_[cam.GetInstanceID()];
    if (!copy.target || copy.width != vp.width || copy.height != vp.height) {
      if (copy.target) gl_->Destroy(copy.target);
      copy = {Ref<Camera>(&cam), gl_->CreateDepthTarget(vp.width, vp.height), vp.width, vp.height};
    }
    pass.copyDepthTo = copy.target;
    camera_depth_ = gl_->TargetDepthTexture(copy.target);  // for draws recorded after this camera
  }
  Matrix4x4 viewProj = cam.ProjectionForAspect(static_cast<float>(vp.width) / vp.height) * cam.worldToCameraMatrix();
  RecordRenderers(cam, viewProj, seen);

  Space world{target, vp, viewProj, false, {static_cast<float>(vp.width), static_cast<float>(vp.height)}};
  std::vector<Canvas*> mine;
  for (Canvas* c : world_canvases_)
    if (cam.cullingMask & (1 << c->sceneObject()->layer())) mine.push_back(c);
  auto items = ItemsOf(mine);
  RecordCanvasItems(items, world);

  mine.clear();
  for (Canvas* c : camera_canvases_)
    if (c->worldCamera.get() == &cam) mine.push_back(c);
  // One unit is one viewport pixel, with the origin at the lower left, so this camera's canvases
  // are laid out in pixels of its own viewport rather than of the target.
  Space pixels{target, vp,
               glm::ortho(0.0f, static_cast<float>(vp.width), 0.0f, static_cast<float>(vp.height), -10000.0f, 10000.0f),
               true, {static_cast<float>(vp.width), static_cast<float>(vp.height)}};
  items = ItemsOf(mine);
  RecordCanvasItems(items, pixels);
  // Closes the pass by counting what was appended since its drawBegin, so everything the camera
  // draws must be recorded before this line.
  list_.passes.back().drawCount = static_cast<uint32_t>(list_.draws.size()) - list_.passes.back().drawBegin;
}

// Vertices and indices enter list_ in the order of renderers_, while draw commands wait in items
// to be sorted. That works because each command carries its own index range.
void RenderSystem::RecordRenderers(Camera& cam, const Matrix4x4& viewProj, std::vector<Renderer*>* seen) {
  struct Item {
    int queue, order;
    float distance;
    size_t seq;
    DrawCommand draw;
  };
  std::vector<Item> items;
  Vector3 eye = cam.transform()->position();
  size_t seq = 0;
  for (Renderer* r : renderers_) {
    if (!(cam.cullingMask & (1 << r->sceneObject()->layer()))) continue;
    auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(r);
    const Mesh* mesh = nullptr;
    if (skinned) mesh = skinned->sharedMesh.get();
    else if (auto* f = r->GetComponent<MeshFilter>()) mesh = f->sharedMesh.get();
    if (!mesh || mesh->IsDestroyed() || mesh->vertexCount() == 0) continue;
    Matrix4x4 model = r->transform()->localToWorldMatrix();
    if (!IsFinite(model)) {
      WarnOnce("nan-renderer:" + std::to_string(r->GetInstanceID()),
               "Renderer on \"" + r->sceneObject()->Name() + "\" has a transform that is not finite; it is not drawn");
      continue;
    }
    const std::vector<Vector3>* pos = &mesh->vertices();
    const std::vector<Vector3>* nrm = &mesh->normals();
    Bounds bounds;
    if (skinned) {
      // The scratch arrays are refilled for each skinned renderer, so pos and nrm hold only until
      // the next one; the vertices are copied to list_ before that.
      SkinVertices(*skinned, skin_positions_, skin_normals_);
      pos = &skin_positions_;
      nrm = &skin_normals_;
      // Skinned positions are already in world space, so an identity model keeps the transform
      // from being applied twice.
      model = Matrix4x4(1.0f);
      for (const auto& p : skin_positions_) bounds.Encapsulate(p);
    } else {
      bounds = MeshBounds(*mesh);
    }
    if (!InFrustum(bounds, viewProj * model)) continue;
    // Noted before the sub-meshes are checked, so a renderer in view counts as seen even if none
    // of them can be drawn.
    if (seen) seen->push_back(r);

    uint32_t base = static_cast<uint32_t>(list_.vertices.size());
    const auto& uv0 = mesh->uv(0);
    const auto& uv1 = mesh->uv(1);
    const auto& colors = mesh->colors();
    list_.vertices.resize(base + pos->size());
    for (size_t i = 0; i < pos->size(); ++i)
      Put(list_.vertices[base + i], (*pos)[i], i < nrm->size() ? (*nrm)[i] : Vector3(0),
          i < colors.size() ? colors[i] : Color{1, 1, 1, 1}, i < uv0.size() ? uv0[i] : glm::vec2(0),
          i < uv1.size() ? uv1[i] : glm::vec2(0));
    Vector3 centre = Vector3(model * glm::vec4((bounds.min + bounds.max) * 0.5f, 1));
    for (int sm = 0; sm < mesh->subMeshCount(); ++sm) {
      if (mesh->GetTopology(sm) != MeshTopology::Triangles) {
        WarnOnce("topology:" + std::to_string(mesh->GetInstanceID()),
                 "Mesh \"" + mesh->Name() + "\" has sub-meshes that are not triangles; only triangles are drawn");
        continue;
      }
      const auto& idx = mesh->GetIndices(sm);
      if (idx.empty()) continue;
      // Positions set after the indices can leave indices pointing past the vertices.
      if (*std::max_element(idx.begin(), idx.end()) >= pos->size()) {
        WarnOnce("mesh-indices:" + std::to_string(mesh->GetInstanceID()),
                 "Mesh \"" + mesh->Name() + "\" has indices past its vertices; that sub-mesh is not drawn");
        continue;
      }
      const Material* mat = nullptr;
      // With two materials, sub-mesh 2 takes entry min(2, 1) = 1. A null entry leaves mat null,
      // which lets a skinned renderer fall back to its material names.
      if (!r->sharedMaterials.empty()) mat = r->sharedMaterials[std::min<size_t>(sm, r->sharedMaterials.size() - 1)].get();
      if (!mat && skinned && !skinned->materials.empty())
        mat = NamedMaterial(skinned->materials[std::min<size_t>(sm, skinned->materials.size() - 1)]);
      std::string shader = mat && mat->shader() ? mat->shader()->Name() : std::string(kShaderUnlitTexture);
      Item it;
      it.queue = mat && mat->renderQueue >= 0 ? mat->renderQueue
                 : shader.rfind("UI/", 0) == 0 ? kTransparentQueue
                                               : kGeometryQueue;
      it.order = r->sortingOrder;
      it.distance = glm::length(centre - eye);
      it.seq = seq++;
      DrawCommand& d = it.draw;
      d.program = shaders_->Get(shader, kShaderUnlitTexture);
      // Transparent draws still test depth, so opaque surfaces hide them, but they do not write
      // it, so they cannot hide one another.
      bool transparent = it.queue >= 2500;
      d.blend = transparent ? BlendMode::Alpha : BlendMode::Opaque;
      d.depthTest = true;
      d.depthWrite = !transparent;
      d.indexBegin = static_cast<uint32_t>(list_.indices.size());
      // Mesh indices count from the mesh's own first vertex; adding base moves them into the
      // shared array, so index 2 with base 100 becomes 102.
      for (uint32_t i : idx) list_.indices.push_back(base + i);
      d.indexCount = static_cast<uint32_t>(idx.size());
      AppendUniforms(d, mat, viewProj * model, model, viewProj, TextureFor(mat ? mat->mainTexture().get() : nullptr));
      items.push_back(std::move(it));
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.queue != b.queue) return a.queue < b.queue;
    if (a.order != b.order) return a.order < b.order;
    // Transparent things draw far to near; opaque ones keep their scene order.
    if (a.queue >= 2500 && a.distance != b.distance) return a.distance > b.distance;
    return a.seq < b.seq;
  });
  for (auto& it : items) list_.draws.push_back(it.draw);
  last_is_ui_ = false;
}

}  // namespace engine
