/*
 * Turns visibility reports into change notifications, virtual hook before event, and grows a
 * mesh's box from its vertices one by one.
 */
#include "engine/render/renderer.h"

namespace engine {

void Renderer::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    OnBecameVisible();
    becameVisible.Invoke();
  } else {
    OnBecameInvisible();
    becameInvisible.Invoke();
  }
}

Bounds MeshBounds(const Mesh& mesh) {
  Bounds b;
  for (const auto& v : mesh.vertices()) b.Encapsulate(v);
  return b;
}

}  // namespace engine
