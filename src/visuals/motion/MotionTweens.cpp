#include "visuals/motion/MotionTweens.h"

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "engine/core/random.h"

using namespace engine;
namespace tw = engine::tween;

namespace motion {

namespace {
using TweenList = std::vector<std::weak_ptr<tw::Tween>>;
// By object id. Lists drop dead tweens when touched; the whole map is swept now and then so the
// entries of objects that are gone do not pile up.
std::unordered_map<uint64_t, TweenList>& Tracked() {
  static std::unordered_map<uint64_t, TweenList> map;
  return map;
}
void DropDead(TweenList& list) {
  std::erase_if(list, [](const std::weak_ptr<tw::Tween>& w) {
    auto t = w.lock();
    return !t || !t->IsActive() || t->IsComplete();
  });
}
void SweepTracked() {
  auto& map = Tracked();
  for (auto it = map.begin(); it != map.end();) {
    DropDead(it->second);
    it = it->second.empty() ? map.erase(it) : std::next(it);
  }
}
}  // namespace

void TrackTween(SceneObject* target, const tw::TweenPtr& tween) {
  if (!target || !tween) return;
  static unsigned added = 0;
  if (++added % 256 == 0) SweepTracked();
  TweenList& list = Tracked()[target->GetInstanceID()];
  DropDead(list);
  list.push_back(tween);
}

int KillTweens(SceneObject* target) {
  if (!target) return 0;
  auto& map = Tracked();
  auto it = map.find(target->GetInstanceID());
  if (it == map.end()) return 0;
  auto list = std::move(it->second);
  map.erase(it);
  int n = 0;
  for (auto& w : list)
    if (auto t = w.lock(); t && t->IsActive() && !t->IsComplete()) {
      t->Kill();
      ++n;
    }
  return n;
}

}  // namespace motion

namespace {

float MotionRandom(float lo, float hi) {
  std::uniform_real_distribution<float> d(lo, hi);
  return d(Random::Generator());
}

tw::TweenPtr TrackMotion(SceneObject* o, tw::TweenPtr t) {
  motion::TrackTween(o, t);
  return t;
}

}  // namespace

void UpDownMove::Start() {
  if (MotionRandom(0, 100) <= 30) return;  // about three in ten stay still
  moveTime = MotionRandom(0.5f, 0.9f);
  Transform* t = transform();
  TrackMotion(sceneObject(), tw::LocalMoveTo(t, t->localPosition + offPoint, moveTime)
                           ->SetEase(tw::Ease::Linear)
                           ->SetLoops(-1, tw::LoopType::Yoyo));
}

void AxisSwing::Swing(Vector3 first, Vector3 second, float legTime, float delay) {
  first_ = first;
  second_ = second;
  legTime_ = legTime;
  Leg(true, delay);
}

void AxisSwing::Leg(bool toFirst, float delay) {
  Ref<AxisSwing> self(this);
  leg_ = tw::LocalMoveTo(transform(), toFirst ? first_ : second_, legTime_);
  if (delay > 0) leg_->SetDelay(delay);
  leg_->OnComplete([self, toFirst] {
    if (AxisSwing* s = self.get()) s->Leg(!toFirst, 0);
  });
  motion::TrackTween(sceneObject(), leg_);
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
  Swing(p + off, p - off, m_time, delTime);
}

void RoundXMoveSelf::Start() {
  Vector3 p = transform()->localPosition, off(m_offsetx, 0, 0);
  Swing(p + off, p - off, m_time, delTime);
}

void ScaleAction::Start() {
  TrackMotion(sceneObject(),
        tw::ScaleTo(transform(), scale, moveTime)->SetEase(tw::Ease::Linear)->SetLoops(-1, tw::LoopType::Yoyo));
}

void ScaleAction::Reset() { transform()->localScale = {1, 1, 1}; }

void SelectAnimal::Pulse(float period) {
  Reset();
  TrackMotion(sceneObject(),
        tw::ScaleTo(transform(), scale, period)->SetEase(tw::Ease::Linear)->SetLoops(-1, tw::LoopType::Yoyo));
}

void SelectAnimal::StartSmallAction() { Pulse(moveSmallTime); }
void SelectAnimal::StartBigAction() { Pulse(moveBigTime); }

void SelectAnimal::Reset() {
  motion::KillTweens(sceneObject());
  transform()->localScale = {1, 1, 1};
}
