/*
 * Drives idle motions with tweens that run until killed. Plain bobbing and pulsing use one
 * endlessly looping yoyo tween, while the AxisSwing family chains single legs, each completion
 * starting the opposite one. Starting positions are read in Start, so an object must be in place
 * by then.
 */
#include "visuals/motion/MotionTweens.h"

#include <algorithm>
#include <random>

#include "engine/core/random.h"

using namespace engine;
namespace tw = engine::tween;

namespace {

float MotionRandom(float lo, float hi) {
  std::uniform_real_distribution<float> d(lo, hi);
  return d(Random::Generator());
}

}  // namespace

void UpDownMove::Start() {
  if (MotionRandom(0, 100) <= 30) return;  // about three in ten stay still
  moveTime = MotionRandom(0.5f, 0.9f);
  Transform* t = transform();
  tw::LocalMoveTo(t, t->localPosition + offPoint, moveTime)->SetEase(tw::Ease::Linear)->SetLoops(-1, tw::LoopType::Yoyo);
}

void AxisSwing::Swing(Vector3 first, Vector3 second, float legTime, float delay) {
  first_ = first;
  second_ = second;
  legTime_ = legTime;
  Leg(true, delay);
}

void AxisSwing::Leg(bool toFirst, float delay) {
  // The callback holds a Ref rather than this, so a leg that completes after the component is gone
  // does nothing.
  Ref<AxisSwing> self(this);
  leg_ = tw::LocalMoveTo(transform(), toFirst ? first_ : second_, legTime_);
  if (delay > 0) leg_->SetDelay(delay);
  leg_->OnComplete([self, toFirst] {
    if (AxisSwing* s = self.get()) s->Leg(!toFirst, 0);
  });
}

void AxisSwing::OnDestroy() {
  if (leg_) leg_->Kill();
}

void UpDownSelfMove::Start() {
  Vector3 p = transform()->localPosition;
  Swing(p + Vector3(0, 0, m_offset), p, m_time, 0);
}

void RLMoveSelf::Start() {
  Vector3 p = transform()->localPosition;
  Swing(p + Vector3(m_offset, 0, 0), p, m_time, 0);
}

void RoundMoveSelf::Start() {
  Vector3 p = transform()->localPosition, off(0, 0, m_offsetz);
  // With z = 10 and m_offsetz = 5 the first leg goes 10 to 15, then 15 to 5 and back. Each leg
  // takes m_time, so the later ones move twice as fast.
  Swing(p + off, p - off, m_time, delTime);
}

void RoundXMoveSelf::Start() {
  Vector3 p = transform()->localPosition, off(m_offsetx, 0, 0);
  Swing(p + off, p - off, m_time, delTime);
}

void ScaleAction::Start() {
  tw::ScaleTo(transform(), scale, moveTime)->SetEase(tw::Ease::Linear)->SetLoops(-1, tw::LoopType::Yoyo);
}

void ScaleAction::Reset() { transform()->localScale = {1, 1, 1}; }

void SelectAnimal::Pulse(float period) {
  // Ends the running pulse and returns to scale 1; otherwise two endless tweens would fight over
  // the scale.
  Reset();
  tw::ScaleTo(transform(), scale, period)->SetEase(tw::Ease::Linear)->SetLoops(-1, tw::LoopType::Yoyo);
}

void SelectAnimal::StartSmallAction() { Pulse(moveSmallTime); }
void SelectAnimal::StartBigAction() { Pulse(moveBigTime); }

void SelectAnimal::Reset() {
  tw::TweenManager::Kill(sceneObject());
  transform()->localScale = {1, 1, 1};
}
