/*
 * Awake, SetKey and the language broadcast all end in OnLocalize, which fetches the text of
 * KeyString and writes it to the label found in Awake. The id in subscription_ also serves as the
 * sign of life: zero means not subscribed.
 */
#include "ui/localize/LocalizatioLanguage.h"

#include <stdexcept>

#include "engine/core/console.h"
#include "ui/localize/Localization.h"

void LocalizatioLanguage::Awake() {
  engine::Text* t = GetComponent<engine::Text>();
  text = t ? engine::Ref<engine::Text>(t) : engine::Ref<engine::Text>();
  if (!t) engine::Console::Error("================={" + sceneObject()->Name() + " }");
  engine::Ref<LocalizatioLanguage> self(this);
  // The callback holds a Ref and tests subscription_ as well, so a broadcast already under way
  // skips a component whose OnDestroy has reset the id.
  subscription_ = LocalizationManager::OnLocalize.AddListener([self] {
    if (LocalizatioLanguage* l = self.get(); l && l->subscription_) l->OnLocalize();
  });
  OnLocalize();
}

void LocalizatioLanguage::OnDestroy() {
  if (subscription_) LocalizationManager::OnLocalize.RemoveListener(subscription_);
  subscription_ = 0;
}

void LocalizatioLanguage::SetKey(std::string keyString) {
  KeyString = std::move(keyString);
  OnLocalize();
}

void LocalizatioLanguage::OnLocalize() {
  if (KeyString.empty()) return;
  std::string t;
  try {
    t = Localization::Get(KeyString);
  } catch (const std::exception& e) {
    // Adds the object's name, so a failed lookup can be traced to its label.
    throw std::runtime_error("LocalizatioLanguage '" + sceneObject()->Name() + "': " + e.what());
  }
  engine::Console::Log("t ========>KeyString " + KeyString + "  t" + t + "  name " + sceneObject()->Name());
  // Without a label (logged when created) there is nothing to fill.
  if (engine::Text* label = text.get()) label->SetText(std::move(t));
}
