// Idle motions driven by tweens: bobbing, swinging and pulsing decorations and UI elements.
#pragma once

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/tween/tween.h"

// Bobs towards start + offPoint and back, forever, on about 70% of the objects that have it.
class UpDownMove : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UpDownMove"; }
  engine::Vector3 offPoint{0, 0, 0};
  float moveTime = 0;
  void Start() override;
};

// Moves back and forth along one local axis: each leg a new tween begun when the last one ends.
class AxisSwing : public engine::Behaviour {
 public:
  // The leg running now (for tests and scripts that want to stop it).
  const engine::tween::TweenPtr& currentLeg() const { return leg_; }

 protected:
  // Starts at the current position: first leg to `first`, then between `first` and `second`.
  void Swing(engine::Vector3 first, engine::Vector3 second, float legTime, float delay);
  void OnDestroy() override;

 private:
  void Leg(bool toFirst, float delay);
  engine::Vector3 first_{}, second_{};
  float legTime_ = 0;
  engine::tween::TweenPtr leg_;
};

// Along local z: start → start + m_offset → start → ...
class UpDownSelfMove : public AxisSwing {
 public:
  std::string_view TypeName() const override { return "UpDownSelfMove"; }
  float m_time = 1.5f;
  float m_offset = 25;
  void Start() override;
};

// Along local x: start → start + m_offset → start → ...
class RLMoveSelf : public AxisSwing {
 public:
  std::string_view TypeName() const override { return "RLMoveSelf"; }
  float m_time = 1.5f;
  float m_offset = 25;
  void Start() override;
};

// After delTime, along local z: start → start + m_offsetz, then swings ±m_offsetz around start.
class RoundMoveSelf : public AxisSwing {
 public:
  std::string_view TypeName() const override { return "RoundMoveSelf"; }
  float m_time = 1.5f;
  float m_offsetz = 5;
  float delTime = 0;
  void Start() override;
};

// The same along local x.
class RoundXMoveSelf : public AxisSwing {
 public:
  std::string_view TypeName() const override { return "RoundXMoveSelf"; }
  float m_time = 1.5f;
  float m_offsetx = 5;
  float delTime = 0;
  void Start() override;
};

// Pulses between its scale and `scale`, forever.
class ScaleAction : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "ScaleAction"; }
  engine::Vector3 scale{1.2f, 1.2f, 1.2f};
  float moveTime = 0.9f;
  void Start() override;
  void Reset();
};

// The selection pulse of a pet: slow while picked, fast when confirmed.
class SelectAnimal : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "SelectAnimal"; }
  float delyTime = 0;
  engine::Vector3 scale{1.4f, 1.4f, 1.4f};
  float moveSmallTime = 0.2f;
  float moveBigTime = 0.1f;
  void StartSmallAction();
  void StartBigAction();
  void Reset();

 private:
  void Pulse(float period);
};
