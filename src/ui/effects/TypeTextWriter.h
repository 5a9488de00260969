// A time-based typewriter: shows a growing prefix of its text at fSpeed characters per second
// and reports the end through onFinish, on the frame after the whole text became visible.
#pragma once

#include <functional>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/ui/text.h"

class TypeTextWriter : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "TypeTextWriter"; }

  float fSpeed = 1;
  float m_Timer = 0;
  std::string sContent;
  bool isActive = false;
  engine::Ref<engine::Text> Showtext;
  std::function<void()> onFinish;

  void StartEffect(const std::string& str);
  void OnFinish();

  void Awake() override;
  void Update() override;

 private:
  // The full text in UTF-16 units, which is what "characters" count.
  std::u16string units_;
};
