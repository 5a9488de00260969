// A typewriter that adds one character every letterPause seconds, with a callback every second
// character (for a typing sound) and one when the whole text is out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/scene_object.h"
#include "engine/ui/text.h"

class GUIPrintMachine : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "GUIPrintMachine"; }

  float letterPause = 0.1f;
  float delPasuse = 0;
  int anIndex = 0;
  int soundPlayIdex = 0;
  bool isStart = false;
  std::shared_ptr<engine::AudioClip> clip;  // kept for scripts; the component plays nothing
  engine::Ref<engine::AudioSource> source;
  std::string word;
  std::string text;
  engine::Ref<engine::Text> mainText;
  std::function<void()> animExitAction;
  std::function<void()> onceTextAction;

  void StartPlay() { isStart = true; }
  void BeakAction();

  void Start() override;
  void Update() override;

 private:
  std::u16string units_;       // word in UTF-16 units, the characters it prints
  std::u16string shownUnits_;  // text, in units
};
