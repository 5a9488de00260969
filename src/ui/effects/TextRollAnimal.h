// A score label that rolls from its old value to the new one through a reusable tween sequence.
#pragma once

#include "engine/core/scene_object.h"
#include "engine/tween/tween.h"
#include "engine/ui/text.h"

class TextRollAnimal : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "TextRollAnimal"; }
  static constexpr float kRollSeconds = 0.4f;

  int mOldScore = 0;
  int newScore = 0;
  engine::tween::Sequence::Ptr mScoreSequence;
  engine::Ref<engine::Text> currentScoreText;

  void RollAnim();
  void TextRollAnim(const engine::tween::Sequence::Ptr& sequence, engine::Text* label, int oldNum, int newNum,
                    float rollTime);
  // How a rolling value is written: its whole-number part, towards minus infinity.
  static std::string FormatRollValue(float value);

  void Awake() override;
  void OnDestroy() override;
};
