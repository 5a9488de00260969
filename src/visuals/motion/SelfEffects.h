// Small per-frame and one-shot effects: spinning, tinting, self-destruction, haptics.
#pragma once

#include "engine/core/math.h"
#include "engine/core/scene_object.h"

// Spins about its own up axis by `speed` degrees every frame (not per second).
class RotateSelf : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "RotateSelf"; }
  float speed = 5;
  engine::Vector3 initRoate{0, 0, 0};  // local Euler angles remembered on wake
  bool pause = false;
  void Awake() override;
  void Update() override;
  void ResetEuler();
};

// Tints its renderer's material once, when it starts.
class ChangeColorSelf : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "ChangeColorSelf"; }
  engine::Color maiColor{1, 0.92f, 0.016f, 1};
  void Start() override;
};

// Destroys its object destroyTimer seconds after it starts.
class AutoDesotry : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "AutoDesotry"; }
  float destroyTimer = 1;
  void Start() override;
};

// Haptic feedback hooks; this host has no vibration motor to drive, so they do nothing.
class MultiHaptic : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "MultiHaptic"; }
  void HapticLight() {}
  void HapticMedium() {}
  void HapticHeavy() {}
};
