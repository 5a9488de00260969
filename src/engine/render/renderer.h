// What cameras draw: a renderer holds materials, a sorting order and a visibility state that
// the render pass updates, telling listeners when it becomes visible or invisible to any camera.
#pragma once

#include <memory>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/core/event.h"
#include "engine/core/scene_object.h"

namespace engine {

struct Bounds {
  Vector3 min{0, 0, 0}, max{0, 0, 0};
  bool empty = true;
  void Encapsulate(const Vector3& p) {
    if (empty) {
      min = max = p;
      empty = false;
      return;
    }
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
};

class Renderer : public Behaviour {
 public:
  // One material per sub-mesh; the last one serves any further sub-meshes.
  std::vector<std::shared_ptr<Material>> sharedMaterials;
  std::shared_ptr<Material> sharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials[0]; }
  void SetSharedMaterial(std::shared_ptr<Material> m) { sharedMaterials = {std::move(m)}; }

  int sortingOrder = 0;  // inside one render queue, lower draws first

  // Seen by at least one camera in the last rendered frame.
  bool isVisible() const { return visible_; }
  Event<> becameVisible;
  Event<> becameInvisible;

  // The render pass reports what the cameras saw after each frame.
  void SetVisible(bool visible);

 protected:
  virtual void OnBecameVisible() {}
  virtual void OnBecameInvisible() {}

 private:
  bool visible_ = false;
};

// Holds the mesh a MeshRenderer on the same object draws.
class MeshFilter : public Component {
 public:
  std::string_view TypeName() const override { return "MeshFilter"; }
  std::shared_ptr<Mesh> sharedMesh;
};

class MeshRenderer : public Renderer {
 public:
  std::string_view TypeName() const override { return "MeshRenderer"; }
};

// Model-space bounds of a mesh's positions (empty for a mesh without vertices).
Bounds MeshBounds(const Mesh& mesh);

}  // namespace engine
