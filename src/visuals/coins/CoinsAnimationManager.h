// A stream of spinning 3-D tokens flying from where a reward appeared to its counter.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"

// One token in flight.
struct Coin {
  bool destory = false;      // finished
  float mMoveTime = 0;       // progress, 0 ... 1
  engine::Ref<engine::Transform> mTransform;
  engine::Vector3 mRotateSpeed{0, 0, 0};  // degrees per second about x, y and z
};

class CoinsAnimationManager : public engine::Behaviour {
 public:
  // The manager that started last; null once it is destroyed.
  static CoinsAnimationManager* Instance();

  // Token templates by type: prefab assets or (usually inactive) scene objects.
  std::vector<engine::ObjectPtr> mCoinPrefab;
  float mRate = 0.25f;       // seconds between two tokens
  float mMoveSpeed = 2;      // world units per second
  std::vector<engine::Vector2> mMoveSpeedCurve;  // kept for the scene; the flight is linear
  float mRotateSpeed = 3;    // factor on each token's random spin
  engine::Ref<engine::Camera> uiCameras;  // the interface layer's camera, when it has its own
  std::vector<Coin> coins;   // tokens of the running animation

  // Starts an animation on the current instance; the flight time, or 0 without an instance.
  static float Play(int type, engine::Vector3 source, engine::Vector3 target, int count);
  // The flight time in seconds. Throws std::out_of_range when `type` names no template.
  float BeginAnimation(int type, engine::Vector3 source, engine::Vector3 target, int count);

  void Start() override;
  void OnDestroy() override;

  static constexpr int kMaxCount = 20;

 private:
  engine::Routine Animate(int type, engine::Vector3 source, engine::Vector3 target, int count, float flightTime,
                          uint64_t animation);
  void SpawnCoin(int type, const engine::Vector3& at);

  uint64_t animation_ = 0;  // the latest animation; older ones stop moving their tokens
};
