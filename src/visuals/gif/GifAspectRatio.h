// Keeps a UI rectangle's proportions equal to a picture's (a GIF's width x height): one side
// stays as laid out, the other follows.
#pragma once

#include "engine/core/scene_object.h"

class GifAspectRatio : public engine::Behaviour {
 public:
  enum class Mode { WidthControlsHeight = 0, HeightControlsWidth = 1 };

  std::string_view TypeName() const override { return "GifAspectRatio"; }

  Mode m_mode = Mode::WidthControlsHeight;
  // width / height; 0 until a picture's size is given.
  float m_aspectRatio = 0;

  // Takes the picture's size and resizes the rectangle at once.
  void FixAspectRatio(int width, int height);
  void LateUpdate() override { Apply(); }

 private:
  void Apply();
};
