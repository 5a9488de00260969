/*
 * Ties the broadcast subscription to the enabled state: OnEnable adds the listener, OnDisable
 * removes it, and the callback fetches the text of KeyString. OnEnable itself does no lookup, so a
 * language change reaches the label through the next broadcast or a direct OnLocalize call.
 */
#include "ui/localize/LocalizationText.h"

#include <stdexcept>

#include "ui/localize/Localization.h"

void LocalizationText::Awake() {
  Text::Awake();
  if (UIFont* f = CustomFont.get()) SetFontName(f->UseFont);
}

void LocalizationText::OnEnable() {
  Text::OnEnable();
  // A repeated OnEnable keeps the existing listener; a second id would overwrite the first, which
  // could then no longer be removed.
  if (subscription_) return;
  // A label destroyed or disabled during a broadcast must not be called by that broadcast's
  // snapshot of the listeners.
  engine::Ref<LocalizationText> self(this);
  subscription_ = LocalizationManager::OnLocalize.AddListener([self] {
    if (LocalizationText* t = self.get(); t && t->subscription_) t->OnLocalize();
  });
}

void LocalizationText::OnDisable() {
  if (subscription_) LocalizationManager::OnLocalize.RemoveListener(subscription_);
  subscription_ = 0;
  Text::OnDisable();
}

void LocalizationText::OnLocalize() {
  if (!IsOpenLocalize) return;
  std::string text;
  try {
    text = Localization::Get(KeyString);
  } catch (const std::exception& e) {
    throw std::runtime_error("LocalizationText '" + sceneObject()->Name() + "': " + e.what());
  }
  SetText(std::move(text));
}
