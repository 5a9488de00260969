// Graphics: UI elements that build a vertex mesh into their CanvasRenderer. The canvas's layout
// pass rebuilds a graphic only when it is dirty (its fields changed or its rectangle resized).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas_renderer.h"

namespace engine {

class Canvas;
struct CanvasPlacer;
class Material;
class Sprite;
class Texture2D;

// Collects vertices and triangles while a graphic builds its mesh; reused between rebuilds so a
// rebuild of an unchanged size allocates nothing.
class VertexHelper {
 public:
  void Clear() { vertices_.clear(); indices_.clear(); }
  int currentVertCount() const { return static_cast<int>(vertices_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }
  void AddVert(const UIVertex& v) { vertices_.push_back(v); }
  void AddVert(Vector3 position, Color32 color, Vector2 uv0) { vertices_.push_back({position, color, uv0, {0, 0}}); }
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { indices_.insert(indices_.end(), {a, b, c}); }
  // Four vertices in order lower-left, upper-left, upper-right, lower-right.
  void AddUIVertexQuad(const UIVertex (&quad)[4]);
  // A quad from its lower-left and upper-right corners and uv corners.
  void AddRect(Vector2 min, Vector2 max, Vector2 uvMin, Vector2 uvMax, Color32 color);
  UIVertex& vertex(int i) { return vertices_[static_cast<size_t>(i)]; }
  std::vector<UIVertex>& vertices() { return vertices_; }
  std::vector<uint32_t>& indices() { return indices_; }

 private:
  std::vector<UIVertex> vertices_;
  std::vector<uint32_t> indices_;
};

// Looks an asset up by the path a prefab names it with; the resource layer installs one.
// Without a loader, names stay names and graphics draw untextured.
using UiAssetLoader = std::function<std::shared_ptr<Object>(const std::string& path, std::string_view typeName)>;
void SetUiAssetLoader(UiAssetLoader loader);
std::shared_ptr<Object> LoadUiAsset(const std::string& path, std::string_view typeName);

// Something drawn in the UI. Subclasses override OnPopulateMesh; one that draws nothing but still
// takes raycasts leaves the helper empty.
class Graphic : public Behaviour {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
  std::string materialNameValue() const { return materialName; }
  // The material as an object; `materialName` is the prefab's name for it ("UI/CullRect", ...).
  std::shared_ptr<Material> material;
  std::string materialName;
  // Bumped on every change that needs the mesh rebuilt.
  int dirtyVersion = 0;

  void SetAllDirty() { SetVerticesDirty(); SetLayoutDirty(); }
  void SetVerticesDirty() { ++dirtyVersion; }
  void SetMaterialDirty() { ++dirtyVersion; }
  // Queues the enclosing layout for rebuild (preferred sizes may have changed).
  void SetLayoutDirty();

  void SetMaterial(std::shared_ptr<Material> m);
  void SetMaterialName(std::string name);
  // Texture the mesh samples; null draws with a white texel.
  virtual std::shared_ptr<Texture2D> mainTexture() const { return nullptr; }

  // The mesh hook: fills vh in local space (origin at the pivot) for the given rectangle.
  virtual void OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& rect);
  // A custom filter on raycasts, in screen pixels from the lower left.
  virtual bool IsRaycastLocationValid(Vector2 /*screenPoint*/) const { return true; }
  // Makes the rectangle fit the graphic's natural size (sprite size, texture size, ...).
  virtual void SetNativeSize() {}
  // What the graphic asks of a layout along an axis (0 x, 1 y); false when it asks nothing.
  virtual bool LayoutInput(int /*axis*/, float& /*minSize*/, float& /*preferred*/) const { return false; }

  CanvasRenderer* canvasRenderer() const;
  RectTransform* rectTransform() const;
  // The nearest canvas above (or on) this object.
  Canvas* canvas() const;
  int depth() const { return depth_; }

  // Builds the mesh now into the CanvasRenderer.
  void Rebuild();
  // Whether the mesh is out of date: a dirty mark, a changed field or a resized rectangle.
  bool NeedsRebuild() const {
    return builtVersion_ != dirtyVersion || builtWidth_ != placement_.rect.width || builtHeight_ != placement_.rect.height ||
           builtInputs_ != MeshInputsHash();
  }

  // What the last layout pass computed, used by raycasts.
  struct Placement {
    Vector2 screenMin{0, 0}, screenMax{0, 0};  // bounds in root-canvas space
    glm::mat3 worldToLocal{1.0f};              // root-canvas space to the graphic's local 2D space
    RectTransform::RectF rect{0, 0, 0, 0};
    bool placed = false;                       // laid out under an active canvas last pass
    bool hasClip = false;                      // under a rect mask
    Vector2 clipMin{0, 0}, clipMax{0, 0};      // the mask in screen pixels
    Canvas* canvas = nullptr;                  // the nearest canvas, for raycasters
    Canvas* root = nullptr;                    // the root canvas
  };
  const Placement& placement() const { return placement_; }
  bool ContainsScreenPoint(Vector2 p) const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 protected:
  // Inputs of the mesh that are plain fields; a change of them rebuilds the mesh.
  virtual uint64_t MeshInputsHash() const;
  static uint64_t HashBytes(uint64_t h, const void* p, size_t n);

 private:
  friend class CanvasUpdate;
  friend struct CanvasPlacer;
  friend class Canvas;
struct CanvasPlacer;
  Placement placement_;
  Canvas* listOwner_ = nullptr;  // the root canvas whose draw order lists this graphic
  mutable Ref<CanvasRenderer> renderer_;  // found once; looked up again if it goes
  int drawIndex_ = -1;
  int depth_ = -1;
  int builtVersion_ = -1;
  uint64_t builtInputs_ = 0;
  float builtWidth_ = -1, builtHeight_ = -1;
  VertexHelper scratch_;
};

// A component beside a graphic that vetoes raycasts at some points (holes in a mask, say); the
// raycaster asks every enabled one on the graphic's object.
struct IRaycastLocationFilter {
  virtual ~IRaycastLocationFilter() = default;
  virtual bool IsRaycastLocationValid(Vector2 screenPoint) const = 0;
};

// Sprites, slicing and fills.
class Image : public Graphic {
 public:
  std::string_view TypeName() const override { return "Image"; }
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial360 = 4 };
  std::shared_ptr<Sprite> sprite;
  std::string spriteName;  // resolved by the asset loader when set by name
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  float fillAmount = 1.0f;
  bool fillClockwise = true;
  int fillOrigin = 0;  // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: 0 bottom, 1 right, 2 top, 3 left
  bool fillCenter = true;
  bool preserveAspect = false;
  float pixelsPerUnitMultiplier = 1.0f;

  void SetSprite(std::shared_ptr<Sprite> s);
  void SetSpriteName(std::string name);
  std::string spriteNameValue() const { return spriteName; }
  std::shared_ptr<Texture2D> mainTexture() const override;
  void OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& rect) override;
  void SetNativeSize() override;
  // Preferred size for layouts: the sprite's size in UI units.
  Vector2 preferredSize() const;
  bool LayoutInput(int axis, float& minSize, float& preferred) const override;

 protected:
  uint64_t MeshInputsHash() const override;
};

// A texture with a uv rectangle.
class RawImage : public Graphic {
 public:
  std::string_view TypeName() const override { return "RawImage"; }
  std::shared_ptr<Texture2D> texture;
  std::string textureName;
  Vector4 uvRect{0, 0, 1, 1};  // x, y, width, height

  void SetTexture(std::shared_ptr<Texture2D> t);
  void SetTextureName(std::string name);
  std::string textureNameValue() const { return textureName; }
  std::shared_ptr<Texture2D> mainTexture() const override { return texture; }
  void OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& rect) override;
  void SetNativeSize() override;

 protected:
  uint64_t MeshInputsHash() const override;
};

// Registers the UI components with the component registry (idempotent).
void RegisterUiComponents();

// Draws nothing, takes raycasts (invisible hit areas).
class EmptyGraphic : public Graphic {
 public:
  std::string_view TypeName() const override { return "EmptyGraphic"; }
  void OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF&) override { vh.Clear(); }
};

}  // namespace engine
