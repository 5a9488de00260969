// Greying of UI graphics with one shared material made from "Custom/UI-Gray".
#pragma once

#include <memory>
#include <string_view>

#include "engine/assets/material.h"
#include "engine/core/scene_object.h"

namespace engine {
class Graphic;
}

// The shader of that name: a shader asset, or one of the renderer's own programs; null when
// neither exists.
std::shared_ptr<engine::Shader> FindWidgetShader(std::string_view name);

class UIImageGray {
 public:
  static std::shared_ptr<engine::Material> grayMat;

  // Gives the graphic the grey material and marks it for redraw.
  static void SetUIGray(engine::Graphic* image);
  // Back to the default material.
  static void Recovery(engine::Graphic* image);
  // The shared grey material; logs "null" and returns null when the shader is missing.
  static std::shared_ptr<engine::Material> GetGrayMat();
};

class GrayGroup : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "GrayGroup"; }
  static std::shared_ptr<engine::Material> grayMat;

  // Every graphic on group and below it, inactive ones included, grey (or back to default).
  static void SetGray(engine::SceneObject* group, bool gray);
  static std::shared_ptr<engine::Material> GetGrayMat();

  void SetGrayValue(bool gray);
  // The last value written (the property is write-only for scripts that follow the original).
  bool grayValue() const { return gray_; }

 private:
  bool gray_ = false;
};
