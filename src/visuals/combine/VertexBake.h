// Bakes vertex positions into the second and third texture-coordinate channels for shaders,
// once, when the component starts: uv1 = (x, y), uv2 = (z, 0).
#pragma once

#include "engine/core/scene_object.h"

namespace engine {
class Mesh;
}

namespace combine {
void BakePositionsToUV(engine::Mesh& mesh);
}

// On an object with a skinned renderer.
class VertToUV final : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "VertToUV"; }
  void Start() override;
};

// On an object with a plain mesh filter; does nothing on a skinned one.
class SkinVert final : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "SkinVert"; }
  void Start() override;
};
