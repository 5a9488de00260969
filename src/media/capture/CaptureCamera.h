// Developer tool: L saves a full screenshot beside the data folder; CaptureCameraCat renders a
// camera into a JPEG file.
#pragma once

#include <memory>

#include "engine/assets/texture.h"
#include "engine/core/rect.h"
#include "engine/core/scene_object.h"

namespace engine {
class Camera;
}

class CaptureCamera final : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "CaptureCamera"; }

  int index = 1;

  void Update() override;
  // `camera` rendered at the size of `rect`, that rectangle read into an RGBA texture, written as
  // <data path>Screenshot<index>.jpg; returns the texture.
  std::shared_ptr<engine::Texture2D> CaptureCameraCat(engine::Camera& camera, const engine::Rect& rect);

 private:
  engine::Routine SaveFrameAtEndOfFrame(std::string path);
};
