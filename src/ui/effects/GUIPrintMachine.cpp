/*
 * Prints a label's own text one UTF-16 unit at a time. Start takes the text and blanks the label,
 * StartPlay lets Update run, and BeakAction jumps to the full word.
 */
#include "ui/effects/GUIPrintMachine.h"

#include "engine/core/engine.h"
#include "engine/text/utf.h"

void GUIPrintMachine::Start() {
  source = engine::Ref<engine::AudioSource>(GetComponent<engine::AudioSource>());
  if (!mainText) mainText = engine::Ref<engine::Text>(GetComponent<engine::Text>());
  if (engine::Text* t = mainText.get()) {
    word = t->text();
    t->SetText("");
  }
  units_ = engine::Utf8ToUtf16(word);
}

void GUIPrintMachine::BeakAction() {
  isStart = false;
  if (engine::Text* t = mainText.get()) t->SetText(word);
  if (animExitAction) animExitAction();
}

void GUIPrintMachine::Update() {
  if (!isStart) return;
  engine::Engine* e = engine::Engine::Current();
  delPasuse += e ? static_cast<float>(e->time().deltaTime) : 0.0f;
  if (delPasuse < letterPause) return;
  // The end is noticed one pause after the last unit: three units at 0.1 s finish at about 0.4 s.
  if (anIndex < 0 || static_cast<size_t>(anIndex) >= units_.size()) {
    isStart = false;
    if (animExitAction) animExitAction();
    return;
  }
  // Kept in units so a surrogate pair printed in two steps still reads as one character.
  shownUnits_ += units_[static_cast<size_t>(anIndex)];
  text = engine::Utf16ToUtf8(shownUnits_);
  if (engine::Text* t = mainText.get()) t->SetText(text);
  if (++soundPlayIdex >= 2) {
    soundPlayIdex = 0;
    if (onceTextAction) onceTextAction();
  }
  // Time beyond the pause is dropped, so a slow frame still prints a single unit.
  delPasuse = 0;
  ++anIndex;
}
