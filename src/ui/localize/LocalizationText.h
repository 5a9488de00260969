// A text label that localises itself on every language broadcast while it is enabled.
#pragma once

#include <string>

#include "engine/ui/text.h"

// Names the font a localised label uses instead of its own.
class UIFont : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UIFont"; }
  std::string UseFont;
};

class LocalizationText : public engine::Text {
 public:
  std::string_view TypeName() const override { return "LocalizationText"; }

  std::string KeyString;
  engine::Ref<UIFont> CustomFont;
  bool IsOpenLocalize = true;

  // The broadcast's callback: the text becomes the key's text (when localising is on).
  void OnLocalize();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  int subscription_ = 0;
};
