// Copies a UI region from the screen into a texture at the end of the frame it is asked for,
// and shows it in a raw image.
#pragma once

#include <functional>
#include <memory>

#include "engine/assets/texture.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace engine {
class Camera;
class Canvas;
class RawImage;
}  // namespace engine

class UICapture final : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UICapture"; }

  // Set to capture on the next frame; cleared when the capture starts.
  bool capture = false;
  engine::Ref<engine::Camera> cam;  // the UI canvas's camera; none for an overlay canvas
  engine::Ref<engine::Canvas> canvas;
  engine::Ref<engine::RectTransform> range;  // its pivot is taken as its top-left corner
  engine::Ref<engine::RawImage> img;
  std::function<void()> CallBack;
  // The last capture, owned here: replaced by the next one and destroyed with the component.
  std::shared_ptr<engine::Texture2D> tex;

  void Update() override;
  void OnDestroy() override;

 private:
  engine::Routine ReadAtEndOfFrame();
  void DropTexture();
};
