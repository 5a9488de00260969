// A light sweep across a UI image: the sweep material goes on the image only while it runs.
#pragma once

#include <memory>
#include <string>

#include "engine/assets/material.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace engine {
class Image;
}

class Flowlight : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "Flowlight"; }

  std::string shader = "UI/Flowlight";
  engine::Color color{1, 0.92f, 0.016f, 1};
  float power = 0.55f;
  float speed = 5;
  float largeWidth = 0.003f;
  float littleWidth = 0.0003f;
  float length = 0.1f;
  float skewRadio = 0.2f;
  float moveTime = 0;
  float endMoveTime = 0;
  // Where the image's sprite lies in its texture, as shares of the texture's size.
  float widthRate = 1;
  float heightRate = 1;
  float xOffsetRate = 0;
  float yOffsetRate = 0;

  // Clamps skewRadio and length, then pushes every parameter into the sweep material.
  void SetShader();
  // Runs one sweep for `time` seconds (stopping one that runs).
  void OnWaitAnim(float time);

  // The sweep material (null when the graphic is not an image).
  const std::shared_ptr<engine::Material>& material() const { return material_; }
  bool sweeping() const { return sweep_.IsRunning(); }

  void Awake() override;
  void Start() override;
  void OnDisable() override;

 private:
  engine::Routine Sweep();
  void TakeOff();
  engine::Ref<engine::Image> image_;
  std::shared_ptr<engine::Material> material_;
  std::shared_ptr<engine::Material> previous_;
  bool applied_ = false;
  engine::RoutineHandle sweep_;
};
