#include "visuals/coins/CoinsAnimationManager.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/scene_json.h"
#include "engine/scene/scene_loading.h"

namespace {

using engine::Quaternion;
using engine::Vector3;

engine::Ref<CoinsAnimationManager>& CurrentCoinsManager() {
  static engine::Ref<CoinsAnimationManager> instance;
  return instance;
}

float CoinUniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine::Random::Generator()); }

// Uniform over all orientations (three uniform numbers mapped onto the unit quaternion sphere).
Quaternion RandomCoinRotation() {
  const float u1 = CoinUniform(0, 1), u2 = CoinUniform(0, 1), u3 = CoinUniform(0, 1);
  const float a = std::sqrt(1 - u1), b = std::sqrt(u1);
  const float t2 = 2 * std::numbers::pi_v<float> * u2, t3 = 2 * std::numbers::pi_v<float> * u3;
  return Quaternion(b * std::cos(t3), a * std::sin(t2), a * std::cos(t2), b * std::sin(t3));
}

float CoinFrameTime() {
  engine::Engine* e = engine::Engine::Current();
  return e ? static_cast<float>(e->time().deltaTime) : 0.0f;
}

}  // namespace

CoinsAnimationManager* CoinsAnimationManager::Instance() { return CurrentCoinsManager().get(); }

void CoinsAnimationManager::Start() { CurrentCoinsManager() = engine::Ref<CoinsAnimationManager>(this); }

void CoinsAnimationManager::OnDestroy() {
  if (CurrentCoinsManager().get() == this) CurrentCoinsManager().reset();
}

float CoinsAnimationManager::Play(int type, Vector3 source, Vector3 target, int count) {
  CoinsAnimationManager* m = Instance();
  return m ? m->BeginAnimation(type, source, target, count) : 0.0f;
}

float CoinsAnimationManager::BeginAnimation(int type, Vector3 source, Vector3 target, int count) {
  if (type < 0 || type >= static_cast<int>(mCoinPrefab.size()) || !mCoinPrefab[static_cast<size_t>(type)] ||
      mCoinPrefab[static_cast<size_t>(type)]->IsDestroyed())
    throw std::out_of_range("CoinsAnimationManager '" + (sceneObject() ? sceneObject()->Name() : std::string()) +
                            "': no coin template for type " + std::to_string(type));
  // Source on target, or a speed of 0 or less, takes no time: the tokens arrive on their first
  // step rather than never (or at a NaN progress).
  float flightTime = glm::length(target - source) / mMoveSpeed;
  if (!(flightTime > 0 && std::isfinite(flightTime))) flightTime = 0;
  count = std::clamp(count, 1, kMaxCount);
  StartRoutine(Animate(type, source, target, count, flightTime, ++animation_));
  return flightTime;
}

void CoinsAnimationManager::SpawnCoin(int type, const Vector3& at) {
  engine::SceneObjectPtr obj = engine::InstantiateObject(mCoinPrefab[static_cast<size_t>(type)]);
  if (!obj) throw std::runtime_error("CoinsAnimationManager: coin template " + std::to_string(type) + " cannot be cloned");
  // Templates kept in the scene stay inactive so they do not show themselves.
  obj->SetActive(true);
  obj->transform()->SetPosition(at);
  obj->transform()->SetRotation(RandomCoinRotation());
  Coin c;
  c.mTransform = engine::Ref<engine::Transform>(obj->transform());
  const float spinX = CoinUniform(0, 360), spinY = CoinUniform(0, 360), spinZ = CoinUniform(0, 360);
  c.mRotateSpeed = Vector3(spinX, spinY, spinZ) * mRotateSpeed;
  coins.push_back(c);
}

engine::Routine CoinsAnimationManager::Animate(int type, Vector3 source, Vector3 target, int count, float flightTime,
                                               uint64_t animation) {
  engine::Camera* sceneCamera = engine::Camera::main();
  engine::Camera* uiCamera = uiCameras.get();
  const bool throughUi = uiCamera && sceneCamera;
  Vector3 sceneSource = source;
  if (throughUi) sceneSource = sceneCamera->ViewportToWorldPoint(uiCamera->WorldToViewportPoint(source));
  Vector3 start = source;
  coins.clear();
  float spawnTimer = 0;
  int spawned = 0;
  for (;;) {
    // A newer animation took the token list over: this one's tokens stay where they are.
    if (animation != animation_) co_return;
    const float dt = CoinFrameTime();
    if (spawned < count && spawnTimer <= 0) {
      SpawnCoin(type, start);
      spawnTimer = mRate;
      ++spawned;
    } else {
      spawnTimer -= dt;
    }
    // The stream keeps leaving the reward's object when the scene camera moves.
    if (throughUi && uiCameras.get() && engine::Camera::main()) {
      sceneCamera = engine::Camera::main();
      start = uiCameras->ViewportToWorldPoint(sceneCamera->WorldToViewportPoint(sceneSource));
    }
    for (size_t i = coins.size(); i-- > 0;) {
      Coin& c = coins[i];
      engine::Transform* t = c.mTransform.get();
      if (t) {
        t->SetPosition(glm::mix(start, target, c.mMoveTime));
        t->localRotation = t->localRotation * Quaternion(glm::radians(c.mRotateSpeed * dt));
      }
      // No flight time: the token arrives on its first step, whatever the frame time.
      c.mMoveTime = flightTime > 0 ? c.mMoveTime + dt / flightTime : 1.0f;
      if (c.mMoveTime >= 1 || !t) {
        c.destory = true;
        if (t) engine::Destroy(t->sceneObject());
        coins.erase(coins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (spawned >= count && coins.empty()) co_return;
    co_await engine::NextFrame();
  }
}
