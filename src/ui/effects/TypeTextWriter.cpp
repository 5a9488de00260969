/*
 * Reveals a text by elapsed time. StartEffect stores the text and blanks the label, Update shows
 * the prefix the timer allows, and OnFinish shows the full text and notifies the listener.
 */
#include "ui/effects/TypeTextWriter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/text/utf.h"

void TypeTextWriter::Awake() { Showtext = engine::Ref<engine::Text>(GetComponent<engine::Text>()); }

void TypeTextWriter::StartEffect(const std::string& str) {
  // A text added after this component is found now.
  if (!Showtext) Showtext = engine::Ref<engine::Text>(GetComponent<engine::Text>());
  isActive = true;
  sContent = str;
  units_ = engine::Utf8ToUtf16(str);
  engine::Console::Log("lenth++" + std::to_string(units_.size()));
  if (engine::Text* t = Showtext.get()) t->SetText("");
}

void TypeTextWriter::OnFinish() {
  // Cleared before the callback, so onFinish may call StartEffect and the new run stays active.
  isActive = false;
  m_Timer = 0;
  if (engine::Text* t = Showtext.get()) t->SetText(sContent);
  if (onFinish) onFinish();
}

void TypeTextWriter::Update() {
  if (!isActive) return;
  engine::Text* t = Showtext.get();
  const std::string shownText = t ? t->text() : std::string();
  // Progress is read back from the label, so an empty text finishes on its first Update.
  if (shownText == sContent) {
    OnFinish();
    return;
  }
  // Clamped as a double: a huge speed or timer must not overflow the cast.
  const double len = static_cast<double>(units_.size());
  // At speed 10 and 0.37 s this is floor(3.7), or 3 units. A negative product gives 0.
  const double n = std::clamp(std::floor(static_cast<double>(fSpeed) * m_Timer), 0.0, len);
  if (t) {
    std::string prefix = engine::Utf16ToUtf8(std::u16string_view(units_).substr(0, static_cast<size_t>(n)));
    if (prefix != shownText) t->SetText(std::move(prefix));
  }
  if (engine::Engine* e = engine::Engine::Current()) m_Timer += static_cast<float>(e->time().deltaTime);
}
