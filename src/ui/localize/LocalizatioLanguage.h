// Localises the text component on its object when created and on every language broadcast.
#pragma once

#include <string>

#include "engine/ui/text.h"

class LocalizatioLanguage : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "LocalizatioLanguage"; }

  std::string KeyString;
  engine::Ref<engine::Text> text;

  // Sets the key and localises at once.
  void SetKey(std::string keyString);
  // Looks the key up and shows its text; nothing while the key is empty.
  void OnLocalize();

  void Awake() override;
  void OnDestroy() override;

 private:
  int subscription_ = 0;
};
