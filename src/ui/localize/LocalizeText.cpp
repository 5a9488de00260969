/*
 * Translates UIKey through a script and returns quietly when the key, the label or the answer is
 * absent, which leaves the label's text as it was. An answer that cannot be text throws, with the
 * object's name added.
 */
#include "ui/localize/LocalizeText.h"

#include <stdexcept>

#include "engine/ui/text.h"
#include "ui/localize/Localization.h"

void LocalizeText::Start() {
  engine::Text* label = GetComponent<engine::Text>();
  if (UIKey.empty() || !label) return;
  const engine::lua::Value arg(UIKey);
  auto answer = Localization::CallScript("DictManager", "ParseText", std::span<const engine::lua::Value>(&arg, 1));
  if (!answer || answer->empty()) return;
  std::optional<std::string> text;
  try {
    text = Localization::AsText(answer->front());
  } catch (const std::exception& e) {
    throw std::runtime_error("LocalizeText '" + sceneObject()->Name() + "': DictManager.ParseText answered " + e.what());
  }
  // A lone nil is no answer, as an empty one.
  if (text) label->SetText(std::move(*text));
}
