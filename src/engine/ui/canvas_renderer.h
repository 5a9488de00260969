// What the UI hands the renderer: one CanvasRenderer per graphic, holding the graphic's built
// mesh in its own local space, its material and texture, and its clip rectangle. The UI layout
// pass fills these; the render pass only reads them. docs/ui-rendering.md describes the contract.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/color.h"
#include "engine/core/scene_object.h"

namespace engine {

class Material;
class Texture2D;

// One UI vertex: position in the graphic's local space (UI units, origin at the pivot), colour
// (straight alpha), and two texture-coordinate sets (uv1 is free for effects).
struct UIVertex {
  glm::vec3 position{0, 0, 0};
  Color32 color{255, 255, 255, 255};
  glm::vec2 uv0{0, 0};
  glm::vec2 uv1{0, 0};
  friend bool operator==(const UIVertex&, const UIVertex&) = default;
};

// Axis-aligned rectangle in the root canvas's space (UI units, lower-left origin).
struct UIRect {
  float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  friend bool operator==(const UIRect&, const UIRect&) = default;
};

class CanvasRenderer : public Component {
 public:
  std::string_view TypeName() const override { return "CanvasRenderer"; }

  // Triangles as index triples into the vertices. An empty mesh draws nothing.
  void SetMesh(std::vector<UIVertex> vertices, std::vector<uint32_t> indices) {
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
    ++meshVersion_;
  }
  void Clear() { SetMesh({}, {}); }
  // Takes the new mesh and hands back the old buffers, so a builder can reuse their capacity.
  void SwapMesh(std::vector<UIVertex>& vertices, std::vector<uint32_t>& indices) {
    vertices_.swap(vertices);
    indices_.swap(indices);
    ++meshVersion_;
  }
  std::span<const UIVertex> vertices() const { return vertices_; }
  std::span<const uint32_t> indices() const { return indices_; }
  // Bumped by every SetMesh, so a renderer can cache uploads.
  uint64_t meshVersion() const { return meshVersion_; }

  // Null material: the UI default shader. Null texture: a white texel.
  std::shared_ptr<Material> material;
  std::shared_ptr<Texture2D> texture;

  // Multiplies every vertex colour (CanvasGroup alpha and the like).
  Color tint{1, 1, 1, 1};
  // Nothing is drawn while culled (fully clipped or hidden by the UI).
  bool cull = false;

  // Rectangular clipping from a 2D rect mask, in the root canvas's space.
  bool hasRectClipping = false;
  UIRect clipRect{};
  void EnableRectClipping(const UIRect& r) { hasRectClipping = true; clipRect = r; }
  void DisableRectClipping() { hasRectClipping = false; }

  // Draw order inside the root canvas, set by the UI each layout pass: lower draws first.
  int absoluteDepth = -1;

 private:
  std::vector<UIVertex> vertices_;
  std::vector<uint32_t> indices_;
  uint64_t meshVersion_ = 0;
};

}  // namespace engine
