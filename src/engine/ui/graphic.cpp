/*
 * Turns UI graphics (plain rectangles, sprites and raw textures) into vertex meshes for their
 * canvas renderers, and answers whether a screen point lies on one. Setters store a resource and
 * mark the graphic dirty; Rebuild later picks the rectangle, lets OnPopulateMesh fill a scratch
 * helper, and hands buffers, material and texture to the renderer. It then records the version,
 * input hash and size the mesh was built from. Placement data is shared: the rectangle that shapes
 * the mesh also decides hits in ContainsScreenPoint. Resources given by name go through
 * LoadUiAsset, which asks the installed loader or else searches the open asset bundles.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"

namespace engine {

namespace {

// A function-local static is built on first use, so a loader can be installed even while other
// globals are still being initialised.
UiAssetLoader& Loader() {
  static UiAssetLoader l;
  return l;
}

// Non-finite channels become 0 before rounding, because lround has no defined result for NaN. The
// rest clamp to 0..1 and round to the nearest step: 0.5 gives 127.5 and so 128.
Color32 ToVertexColor(const Color& c) {
  auto f = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f)); };
  return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

// Keeps the aspect of `content` inside rect, centred on the pivot's share of the free space.
RectTransform::RectF FitAspect(RectTransform::RectF r, Vector2 content, Vector2 pivot) {
  // A side of zero or less has no usable ratio, so the rectangle comes back unchanged instead of
  // dividing by zero.
  if (content.x <= 0 || content.y <= 0 || r.width <= 0 || r.height <= 0) return r;
  float want = content.x / content.y, have = r.width / r.height;
  // Wider content keeps the full width and loses height; otherwise the reverse. Content of 2:1 in
  // a 100 by 100 rectangle gets height 50, and a pivot of 0.5 moves y up by 25.
  if (want > have) {
    float h = r.width / want;
    r.y += (r.height - h) * pivot.y;
    r.height = h;
  } else {
    float w = r.height * want;
    r.x += (r.width - w) * pivot.x;
    r.width = w;
  }
  return r;
}

struct SpriteUv {
  Vector2 outerMin{0, 0}, outerMax{1, 1};  // uv of the sprite rect
  Vector2 innerMin{0, 0}, innerMax{1, 1};  // uv inside the border
  Vector4 border{0, 0, 0, 0};              // left, bottom, right, top in UI units
  Vector2 size{0, 0};                      // sprite size in UI units
};

// Texture coordinates are fractions of the whole texture, so a sprite packed into a larger one
// gets just its own part. Border and size are converted to UI units separately.
SpriteUv UvOf(const Sprite* s, float multiplier) {
  SpriteUv u;
  // The defaults stand for no usable sprite: the full 0..1 uv range with zero border and size.
  if (!s || !s->texture() || s->texture()->Width() <= 0 || s->texture()->Height() <= 0) return u;
  float w = static_cast<float>(s->texture()->Width()), h = static_cast<float>(s->texture()->Height());
  const Rect& r = s->rect();
  Vector4 b = s->border();
  u.outerMin = {r.x / w, r.y / h};
  u.outerMax = {(r.x + r.width) / w, (r.y + r.height) / h};
  u.innerMin = {(r.x + b.x) / w, (r.y + b.y) / h};
  u.innerMax = {(r.x + r.width - b.z) / w, (r.y + r.height - b.w) / h};
  // Sprite pixels to UI units: 100 pixels per unit is one UI unit per pixel.
  float ppu = s->pixelsPerUnit() / 100.0f * (multiplier > 0 ? multiplier : 1.0f);
  // Guards the divisions below. At 200 pixels per unit and multiplier 1 the divisor is 2, so a 64
  // pixel sprite measures 32 UI units.
  if (ppu <= 0 || !std::isfinite(ppu)) ppu = 1;
  u.border = b / ppu;
  u.size = Vector2(r.width, r.height) / ppu;
  return u;
}

Vector2 Lerp2(Vector2 a, Vector2 b, Vector2 t) { return a + (b - a) * t; }

// Radial fill: a fan from the centre along the rectangle's edge.
void RadialFill(VertexHelper& vh, RectTransform::RectF r, Vector2 uvMin, Vector2 uvMax, Color32 c, float amount,
                int origin, bool clockwise) {
  if (amount <= 0) return;
  Vector2 lo{r.x, r.y}, size{r.width, r.height};
  Vector2 centre = lo + size * 0.5f;
  const float kPi = 3.14159265358979f;
  // Masking with 3 wraps the origin into four quarter turns, so an origin of 4 starts at the
  // bottom like 0.
  float start = (-0.5f + 0.5f * static_cast<float>(origin & 3)) * kPi;  // bottom, right, top, left
  float sweep = std::min(amount, 1.0f) * 2 * kPi * (clockwise ? -1.0f : 1.0f);
  // Angles are measured in the unit square, so a fill reads the same on any aspect ratio.
  auto edge = [&](float a) {
    Vector2 d{std::cos(a), std::sin(a)};
    // Stretches the unit direction until its longer component is 1, which puts it on the square's
    // edge: at 45 degrees t is about 1.414 and the point is the corner (1, 1). The longer
    // component is at least about 0.707, so the division is sound.
    float t = 1.0f / std::max(std::abs(d.x), std::abs(d.y));
    return centre + d * t * size * 0.5f;
  };
  auto uvAt = [&](Vector2 p) { return Lerp2(uvMin, uvMax, size.x > 0 && size.y > 0 ? (p - lo) / size : Vector2(0.5f)); };
  // Taken before the centre is added, so the fan's indices stay right when the helper already
  // holds vertices.
  uint32_t base = static_cast<uint32_t>(vh.currentVertCount());
  vh.AddVert(Vector3(centre, 0), c, uvAt(centre));
  // Corner angles, so every corner the sweep passes becomes a fan vertex.
  float corners[4];
  // Gives -135, -45, 45 and 135 degrees, the corners of the unit square that edge() works in.
  for (int i = 0; i < 4; ++i) corners[i] = std::atan2(i < 2 ? -1.0f : 1.0f, (i == 0 || i == 3) ? -1.0f : 1.0f);
  // One buffer per thread keeps its capacity between calls, so repeated fills need not allocate.
  // It must be cleared first, as it still holds the previous fan.
  std::vector<float>& angles = *[] { static thread_local std::vector<float> a; return &a; }();
  angles.clear();
  angles.push_back(start);
  for (float ca : corners) {
    // Bring the corner into the swept interval's direction.
    float rel = ca - start;
    while (clockwise ? rel > 0 : rel < 0) rel += clockwise ? -2 * kPi : 2 * kPi;
    while (clockwise ? rel <= -2 * kPi : rel >= 2 * kPi) rel += clockwise ? 2 * kPi : -2 * kPi;
    // Corners at the very start or at and past the end are dropped, since they would add empty
    // triangles or overshoot the fill. An anticlockwise quarter from the bottom runs from -90 to 0
    // degrees and keeps just the corner at -45.
    if (std::abs(rel) > 1e-6f && std::abs(rel) < std::abs(sweep)) angles.push_back(start + rel);
  }
  angles.push_back(start + sweep);
  // Start and end stay in place; the corners between them are put in sweep order, otherwise the
  // fan's triangles would overlap.
  std::sort(angles.begin() + 1, angles.end() - 1, [&](float a, float b) { return clockwise ? a > b : a < b; });
  for (float a : angles) {
    Vector2 p = edge(a);
    vh.AddVert(Vector3(p, 0), c, uvAt(p));
  }
  // The rim vertices follow the centre, so n angles make n - 1 triangles and the last index used
  // is base + n.
  for (uint32_t i = 1; i < static_cast<uint32_t>(angles.size()); ++i) vh.AddTriangle(base, base + i, base + i + 1);
}

}  // namespace

void SetUiAssetLoader(UiAssetLoader loader) { Loader() = std::move(loader); }

// An installed loader has the final say: when it returns null, the bundles are not tried.
std::shared_ptr<Object> LoadUiAsset(const std::string& path, std::string_view typeName) {
  if (path.empty()) return nullptr;
  if (Loader()) return Loader()(path, typeName);
  // Without a loader: the open bundles, by the path the content build stored the asset under.
  const AssetType* type = AssetType::Find(typeName);
  // The first bundle that yields an asset wins; one that lists the path but loads nothing is
  // passed over. A type name that is not registered falls back to the general object type.
  for (auto& b : AssetBundle::GetAllLoadedAssetBundles())
    if (b && b->Contains(path))
      if (auto a = b->LoadAsset(path, type ? *type : AssetType::Object())) return a;
  return nullptr;
}

// ---- VertexHelper

void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
  // The base index must be read before the four vertices are appended. The two triangles share the
  // diagonal between corners 0 and 2.
  uint32_t b = static_cast<uint32_t>(vertices_.size());
  for (const auto& v : quad) vertices_.push_back(v);
  AddTriangle(b, b + 1, b + 2);
  AddTriangle(b + 2, b + 3, b);
}

// Corners run lower left, upper left, upper right, lower right, the order around the edge that
// AddUIVertexQuad needs to split the quad along a diagonal.
void VertexHelper::AddRect(Vector2 mn, Vector2 mx, Vector2 uvMin, Vector2 uvMax, Color32 c) {
  UIVertex q[4] = {{{mn.x, mn.y, 0}, c, {uvMin.x, uvMin.y}, {0, 0}},
                   {{mn.x, mx.y, 0}, c, {uvMin.x, uvMax.y}, {0, 0}},
                   {{mx.x, mx.y, 0}, c, {uvMax.x, uvMax.y}, {0, 0}},
                   {{mx.x, mn.y, 0}, c, {uvMax.x, uvMin.y}, {0, 0}}};
  AddUIVertexQuad(q);
}

// ---- Graphic

void Graphic::Awake() {
  if (!GetComponent<CanvasRenderer>()) sceneObject()->AddComponent<CanvasRenderer>();
}

void Graphic::OnEnable() {
  builtVersion_ = -1;
  CanvasUpdate::MarkCanvasesDirty();
  SetLayoutDirty();
}

void Graphic::OnDisable() {
  // The slot is emptied rather than erased, so the other graphics' indices into the draw order
  // stay valid. This has to happen before the owner pointer is dropped.
  if (listOwner_) listOwner_->drawOrder_[static_cast<size_t>(drawIndex_)] = nullptr;
  listOwner_ = nullptr;
  if (auto* cr = canvasRenderer()) cr->Clear();
  builtVersion_ = -1;
  // Makes ContainsScreenPoint refuse hits at once, whatever stale rectangle is left in the
  // placement.
  placement_.placed = false;
  SetLayoutDirty();
  CanvasUpdate::MarkCanvasesDirty();
}

void Graphic::SetLayoutDirty() {
  if (auto* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void Graphic::SetMaterial(std::shared_ptr<Material> m) {
  material = std::move(m);
  materialName = material ? material->Name() : std::string();
  SetMaterialDirty();
}

// The name is tried as an asset first. An asset of another kind fails the cast and is treated as
// not found, so the name then serves as a shader name.
void Graphic::SetMaterialName(std::string name) {
  materialName = std::move(name);
  material = std::dynamic_pointer_cast<Material>(LoadUiAsset(materialName, "Material"));
  if (!material && !materialName.empty()) {
    // Not an asset: a shader name ("UI/CullRect"). One shared material per name keeps batches whole.
    static std::map<std::string, std::weak_ptr<Material>> byShader;
    // The cache holds weak pointers: a shared material lives as long as something uses it, and a
    // later request for that name builds a new one.
    auto& slot = byShader[materialName];
    material = slot.lock();
    if (!material) {
      auto shader = Shader::Find(materialName);
      if (!shader) shader = std::make_shared<Shader>(materialName);
      material = std::make_shared<Material>(shader, materialName);
      slot = material;
    }
  }
  SetMaterialDirty();
}

// A found renderer is remembered. While there is none, the component lookup is repeated on each
// call, so one added later is picked up.
CanvasRenderer* Graphic::canvasRenderer() const {
  if (CanvasRenderer* r = renderer_.get()) return r;
  CanvasRenderer* r = GetComponent<CanvasRenderer>();
  renderer_ = r ? Ref<CanvasRenderer>(r) : Ref<CanvasRenderer>();
  return r;
}
RectTransform* Graphic::rectTransform() const { return sceneObject() ? sceneObject()->rectTransform() : nullptr; }

// The search starts at the graphic's own object, so a canvas there wins over one on a parent.
Canvas* Graphic::canvas() const {
  for (SceneObject* o = sceneObject(); o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>()) return c;
  return nullptr;
}

void Graphic::OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& r) {
  vh.Clear();
  vh.AddRect({r.x, r.y}, {r.x + r.width, r.y + r.height}, {0, 0}, {1, 1}, ToVertexColor(color));
}

// The memcpy reads eight bytes without needing alignment, and the shift folds high bits down,
// since multiplying carries changes only upwards. Leftover bytes go singly: 12 bytes take one wide
// step and four small ones. Equal values must have equal bytes, so don't pass structs with
// padding.
uint64_t Graphic::HashBytes(uint64_t h, const void* p, size_t n) {
  // Eight bytes a step: this runs for every graphic on every frame.
  const auto* b = static_cast<const uint8_t*>(p);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// The material counts by address, so edits inside the same material leave the hash unchanged.
// Subclasses start from this value and mix in their own fields.
uint64_t Graphic::MeshInputsHash() const {
  uint64_t h = 1469598103934665603ull;
  h = HashBytes(h, &color, sizeof color);
  const Material* m = material.get();
  return HashBytes(h, &m, sizeof m);
}

void Graphic::Rebuild() {
  CanvasRenderer* cr = canvasRenderer();
  if (!cr) return;
  RectTransform* rt = rectTransform();
  // The rectangle from the last placement is preferred; the transform's own is used while the
  // graphic has not been placed.
  RectTransform::RectF r = placement_.placed ? placement_.rect : (rt ? rt->rect() : RectTransform::RectF{0, 0, 0, 0});
  OnPopulateMesh(scratch_, r);
  // Swap the helper's buffers with the renderer's old ones, so steady rebuilds reuse capacity.
  cr->SwapMesh(scratch_.vertices(), scratch_.indices());
  cr->material = material;
  cr->texture = mainTexture();
  builtVersion_ = dirtyVersion;
  builtInputs_ = MeshInputsHash();
  builtWidth_ = r.width;
  builtHeight_ = r.height;
}

// Cheap tests come first: the screen bounds, then the clip rectangle. The exact test maps the
// point into local space, which handles rotated graphics whose bounds are larger than their shape.
// Upper edges are excluded, so a point on the border shared by two neighbours hits one of them,
// not both.
bool Graphic::ContainsScreenPoint(Vector2 p) const {
  if (!placement_.placed) return false;
  if (p.x < placement_.screenMin.x || p.y < placement_.screenMin.y || p.x >= placement_.screenMax.x ||
      p.y >= placement_.screenMax.y)
    return false;
  if (placement_.hasClip && (p.x < placement_.clipMin.x || p.y < placement_.clipMin.y || p.x >= placement_.clipMax.x ||
                             p.y >= placement_.clipMax.y))
    return false;
  glm::vec3 l = placement_.worldToLocal * glm::vec3(p, 1.0f);
  const auto& r = placement_.rect;
  return l.x >= r.x && l.y >= r.y && l.x < r.x + r.width && l.y < r.y + r.height;
}

// ---- Image

void Image::SetSprite(std::shared_ptr<Sprite> s) {
  sprite = std::move(s);
  spriteName = sprite ? sprite->Name() : std::string();
  SetAllDirty();
}

// The name is kept even when loading yields no sprite; the image then draws as a plain coloured
// rectangle or fill.
void Image::SetSpriteName(std::string name) {
  spriteName = std::move(name);
  sprite = std::dynamic_pointer_cast<Sprite>(LoadUiAsset(spriteName, "Sprite"));
  SetAllDirty();
}

std::shared_ptr<Texture2D> Image::mainTexture() const { return sprite ? sprite->texture() : nullptr; }

Vector2 Image::preferredSize() const { return sprite ? UvOf(sprite.get(), pixelsPerUnitMultiplier).size : Vector2(0, 0); }

// Returns false without a sprite and leaves both outputs untouched.
bool Image::LayoutInput(int axis, float& minSize, float& preferred) const {
  if (!sprite) return false;
  SpriteUv uv = UvOf(sprite.get(), pixelsPerUnitMultiplier);
  // The border is ordered left, bottom, right, top, so axis and axis + 2 are its two opposite
  // sides. Borders of 10 and 15 give a minimum of 25.
  minSize = (type == Type::Sliced || type == Type::Tiled) ? uv.border[axis] + uv.border[axis + 2] : 0.0f;
  preferred = uv.size[axis];
  return true;
}

void Image::SetNativeSize() {
  if (!sprite) return;
  Vector2 s = preferredSize();
  if (auto* rt = rectTransform()) {
    // With both anchors at one point sizeDelta is the full size; with stretched anchors it would
    // be added to the parent's span.
    rt->anchorMax = rt->anchorMin;
    rt->sizeDelta = s;
  }
  SetAllDirty();
}

uint64_t Image::MeshInputsHash() const {
  uint64_t h = Graphic::MeshInputsHash();
  const Sprite* s = sprite.get();
  h = HashBytes(h, &s, sizeof s);
  // Packing into plain ints avoids hashing padding bytes. Each flag has its own bit: clockwise
  // with preserved aspect gives 1 + 4 = 5.
  int packed[4] = {static_cast<int>(type), static_cast<int>(fillMethod), fillOrigin,
                   (fillClockwise ? 1 : 0) | (fillCenter ? 2 : 0) | (preserveAspect ? 4 : 0)};
  h = HashBytes(h, packed, sizeof packed);
  float f[2] = {fillAmount, pixelsPerUnitMultiplier};
  return HashBytes(h, f, sizeof f);
}

void Image::OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& rect) {
  vh.Clear();
  Color32 c = ToVertexColor(color);
  SpriteUv uv = UvOf(sprite.get(), pixelsPerUnitMultiplier);
  RectTransform::RectF r = rect;
  // The helper is already cleared, so a non-finite rectangle yields an empty mesh instead of
  // broken vertices.
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
  Vector2 pivot = rectTransform() ? rectTransform()->pivot : Vector2(0.5f);
  bool hasBorder = uv.border != Vector4(0);
  Type t = type;
  // Slicing needs a sprite and a border, tiling just a sprite: a tiled image without a border
  // still repeats its centre.
  if ((t == Type::Sliced || t == Type::Tiled) && !sprite) t = Type::Simple;
  if (t == Type::Sliced && !hasBorder) t = Type::Simple;

  if (t == Type::Simple) {
    if (preserveAspect && sprite) r = FitAspect(r, uv.size, pivot);
    vh.AddRect({r.x, r.y}, {r.x + r.width, r.y + r.height}, uv.outerMin, uv.outerMax, c);
    return;
  }
  if (t == Type::Filled) {
    if (preserveAspect && sprite) r = FitAspect(r, uv.size, pivot);
    float amount = std::isfinite(fillAmount) ? std::clamp(fillAmount, 0.0f, 1.0f) : 0.0f;
    if (amount <= 0) return;
    Vector2 mn{r.x, r.y}, mx{r.x + r.width, r.y + r.height};
    Vector2 uvMin = uv.outerMin, uvMax = uv.outerMax;
    if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
      int axis = fillMethod == FillMethod::Horizontal ? 0 : 1;
      // Position and uv are cut by the same share, so the picture is uncovered rather than
      // squeezed. At amount 0.25 a 200 wide rectangle shows 50 units: the first 50 normally, or
      // those from 150 on when the origin is 1.
      float len = (mx[axis] - mn[axis]) * amount, uvLen = (uvMax[axis] - uvMin[axis]) * amount;
      if (fillOrigin == 1) {
        mn[axis] = mx[axis] - len;
        uvMin[axis] = uvMax[axis] - uvLen;
      } else {
        mx[axis] = mn[axis] + len;
        uvMax[axis] = uvMin[axis] + uvLen;
      }
      vh.AddRect(mn, mx, uvMin, uvMax, c);
    } else {
      RadialFill(vh, r, uvMin, uvMax, c, amount, fillOrigin, fillClockwise);
    }
    return;
  }

  // Sliced and tiled share the border strips; a rectangle smaller than both borders shrinks them.
  Vector4 b = uv.border;
  // Borders of 30 and 30 in a width of 40 give k = 2/3, so each becomes 20 and the middle column
  // vanishes. The uv lines below are not scaled, so the corner art shrinks instead of being
  // cropped.
  for (int axis = 0; axis < 2; ++axis) {
    float size = axis == 0 ? r.width : r.height;
    float sum = b[axis] + b[axis + 2];
    if (sum > size && sum > 0) {
      float k = std::max(size, 0.0f) / sum;
      b[axis] *= k;
      b[axis + 2] *= k;
    }
  }
  float xs[4] = {r.x, r.x + b.x, r.x + r.width - b.z, r.x + r.width};
  float ys[4] = {r.y, r.y + b.y, r.y + r.height - b.w, r.y + r.height};
  float us[4] = {uv.outerMin.x, uv.innerMin.x, uv.innerMax.x, uv.outerMax.x};
  float vs[4] = {uv.outerMin.y, uv.innerMin.y, uv.innerMax.y, uv.outerMax.y};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      // Drops columns and rows of no size, such as those of a missing border or a middle squeezed
      // away.
      if (xs[x + 1] - xs[x] <= 0 || ys[y + 1] - ys[y] <= 0) continue;
      bool centre = x == 1 && y == 1;
      if (centre && !fillCenter) continue;
      if (centre && t == Type::Tiled) continue;
      vh.AddRect({xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]}, c);
    }
  if (t != Type::Tiled || !fillCenter) return;
  // The centre repeats the sprite's inner part at its natural size; the last tile is cut.
  Vector2 tile{uv.size.x - uv.border.x - uv.border.z, uv.size.y - uv.border.y - uv.border.w};
  Vector2 lo{xs[1], ys[1]}, hi{xs[2], ys[2]};
  // A tile size of zero or less would keep the loops below from ever advancing.
  if (tile.x <= 0 || tile.y <= 0 || hi.x <= lo.x || hi.y <= lo.y) return;
  // Cap the tile count so a tiny sprite on a huge rectangle cannot exhaust memory.
  constexpr double kMaxTiles = 16384;
  double count = std::ceil((hi.x - lo.x) / tile.x) * std::ceil((hi.y - lo.y) / tile.y);
  if (count > kMaxTiles) {
    // Both sides grow by k, so the count falls by about k squared: 65536 tiles give k = 2 and end
    // at 16384. The tiles are then drawn larger than natural size.
    float k = static_cast<float>(std::sqrt(count / kMaxTiles));
    tile *= k;
  }
  for (float y = lo.y; y < hi.y; y += tile.y)
    for (float x = lo.x; x < hi.x; x += tile.x) {
      Vector2 mx{std::min(x + tile.x, hi.x), std::min(y + tile.y, hi.y)};
      // A full tile gives 1; a last tile with 30 of 100 units left gives 0.3, so its uv stops at
      // the same share and the pattern is cut, not squashed.
      Vector2 frac = (mx - Vector2(x, y)) / tile;
      vh.AddRect({x, y}, mx, uv.innerMin, Lerp2(uv.innerMin, uv.innerMax, frac), c);
    }
}

// ---- RawImage

void RawImage::SetTexture(std::shared_ptr<Texture2D> t) {
  texture = std::move(t);
  textureName = texture ? texture->Name() : std::string();
  SetAllDirty();
}

void RawImage::SetTextureName(std::string name) {
  textureName = std::move(name);
  texture = std::dynamic_pointer_cast<Texture2D>(LoadUiAsset(textureName, "Texture"));
  SetAllDirty();
}

void RawImage::SetNativeSize() {
  if (!texture) return;
  if (auto* rt = rectTransform()) {
    rt->anchorMax = rt->anchorMin;
    // uvRect holds a size in z and w, so a repeated texture counts each repeat: a width of 128
    // with z = 2 gives 256.
    rt->sizeDelta = {texture->Width() * uvRect.z, texture->Height() * uvRect.w};
  }
  SetAllDirty();
}

// The texture counts by address, as the material does, so new pixels in the same texture leave the
// hash unchanged.
uint64_t RawImage::MeshInputsHash() const {
  uint64_t h = Graphic::MeshInputsHash();
  const Texture2D* t = texture.get();
  h = HashBytes(h, &t, sizeof t);
  return HashBytes(h, &uvRect, sizeof uvRect);
}

void RawImage::OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& r) {
  vh.Clear();
  // Offset plus size gives the far uv corner, which may pass 1: x = 0.5 with z = 1 runs from 0.5
  // to 1.5.
  vh.AddRect({r.x, r.y}, {r.x + r.width, r.y + r.height}, {uvRect.x, uvRect.y}, {uvRect.x + uvRect.z, uvRect.y + uvRect.w},
             ToVertexColor(color));
}

}  // namespace engine
