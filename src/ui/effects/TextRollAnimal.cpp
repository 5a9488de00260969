#include "ui/effects/TextRollAnimal.h"

#include <cmath>

#include <fmt/format.h>

void TextRollAnimal::Awake() {
  mScoreSequence = engine::tween::NewSequence();
  // Kept after it finishes: later rolls are appended to it.
  mScoreSequence->SetAutoKill(false);
  mScoreSequence->SetTarget(engine::Ref<engine::Object>(sceneObject()));
}

void TextRollAnimal::OnDestroy() {
  if (mScoreSequence) mScoreSequence->Kill();
  mScoreSequence.reset();
}

std::string TextRollAnimal::FormatRollValue(float value) {
  // Values come from tweens between two ints, so the whole part fits a 64-bit integer.
  return fmt::format("{}", static_cast<long long>(std::floor(static_cast<double>(value))));
}

void TextRollAnimal::RollAnim() {
  if (!mScoreSequence) return;
  TextRollAnim(mScoreSequence, currentScoreText.get(), mOldScore, newScore, kRollSeconds);
  mOldScore = newScore;
}

void TextRollAnimal::TextRollAnim(const engine::tween::Sequence::Ptr& sequence, engine::Text* label, int oldNum,
                                  int newNum, float rollTime) {
  if (!sequence) return;
  engine::Ref<engine::Text> target(label);
  sequence->Append(engine::tween::FloatTo(static_cast<float>(oldNum), static_cast<float>(newNum), rollTime, [target](float v) {
    if (engine::Text* t = target.get()) t->SetText(FormatRollValue(v));
  }));
}
