/*
 * Edits text as UTF-16 units with a caret and an anchor, and derives from them the UTF-8 string,
 * the label and the placeholder's visibility. While the field has focus, OnUpdateSelected feeds
 * the frame's keys to KeyPressed and its typed text to Append; both change the units and then call
 * Commit, which refreshes the label and reports a real change. ActivateInputField opens an edit
 * and remembers the text for Escape to restore, and DeactivateInputField closes it. Pointer
 * handlers turn screen points into caret indices through the label's layout. LateUpdate marks a
 * child caret object dirty when its picture changes, and that object's mesh is either the caret or
 * the selection bands.
 */
#include "engine/ui/input_field.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "engine/core/engine.h"
#include "engine/text/utf.h"

namespace engine {

namespace {

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void InputField::OnEnable() {
  Selectable::OnEnable();
  UpdateLabel();
}

// Disabling in the middle of an edit ends it first, so onEndEdit listeners still hear of it.
void InputField::OnDisable() {
  if (focused_) DeactivateInputField();
  Selectable::OnDisable();
}

// A caret position lies between units, so the size itself is valid: three units allow positions 0
// to 3.
int InputField::Clamp(int p) const { return std::clamp(p, 0, static_cast<int>(units_.size())); }

void InputField::SetCaretPosition(int p) { caret_ = anchor_ = Clamp(p); }

// The anchor is the fixed end and the caret the moving one, so f may be below a. SetSelection(5,
// 2) selects units 2 to 4.
void InputField::SetSelection(int a, int f) {
  anchor_ = Clamp(a);
  caret_ = Clamp(f);
}

std::string InputField::selectedText() const {
  int lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
  return Utf16ToUtf8(std::u16string_view(units_).substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)));
}

void InputField::SetTextWithoutNotify(std::string value) {
  Utf8ToUtf16(value, units_);
  if (characterLimit > 0 && static_cast<int>(units_.size()) > characterLimit) {
    // With a limit of 3 and the units a, b, high half, low half, cut starts at 3, sees the high
    // half at index 2 and drops to 2, leaving "ab".
    size_t cut = static_cast<size_t>(characterLimit);
    // Never keep half of a surrogate pair.
    if (cut > 0 && IsHighSurrogate(units_[cut - 1])) --cut;
    units_.resize(cut);
  }
  // The string is made from the cut units rather than from value, so the two stay in step.
  text_ = Utf16ToUtf8(units_);
  caret_ = Clamp(caret_);
  anchor_ = Clamp(anchor_);
  UpdateLabel();
}

// Compares after the limit is applied, so a value that is cut back to the current text raises no
// event.
void InputField::SetText(std::string value) {
  std::string before = text_;
  SetTextWithoutNotify(std::move(value));
  if (text_ != before) onValueChanged.Invoke(text_);
}

void InputField::UpdateLabel() {
  if (Text* t = textComponent.get()) {
    if (contentType == ContentType::Password || contentType == ContentType::Pin) {
      // One mask character per code point.
      size_t n = 0;
      // A low half is skipped only when a high half precedes it: high, low, 'a' gives two masks.
      for (size_t i = 0; i < units_.size(); ++i)
        if (!IsLowSurrogate(units_[i]) || i == 0 || !IsHighSurrogate(units_[i - 1])) ++n;
      t->SetText(std::string(n, asteriskChar));
    } else {
      t->SetText(text_);
    }
  }
  if (Graphic* p = placeholder.get()) p->SetEnabled(text_.empty());
}

// Returns the unit to insert, possibly altered, or 0 to refuse it. Here text is the content with
// the selection already removed and pos is the insertion index in it, so a selected '-' or '.' can
// be typed over.
char16_t InputField::Validate(const std::u16string& text, int pos, char16_t ch) const {
  switch (contentType) {
    case ContentType::IntegerNumber:
      if (IsDigit(ch)) return ch;
      // A minus is taken at the front and once: "12" can become "-12", but not "1-2" or "--12".
      if (ch == '-' && pos == 0 && text.find(u'-') == std::u16string::npos) return ch;
      return 0;
    case ContentType::DecimalNumber:
      if (IsDigit(ch)) return ch;
      if (ch == '-' && pos == 0 && text.find(u'-') == std::u16string::npos) return ch;
      if (ch == '.' && text.find(u'.') == std::u16string::npos) return ch;
      return 0;
    case ContentType::Pin:
      return IsDigit(ch) ? ch : 0;
    case ContentType::Alphanumeric:
      return IsDigit(ch) || IsAsciiLetter(ch) ? ch : 0;
    case ContentType::Name:
      if (IsAsciiLetter(ch)) {
        // Words start with a capital, the rest stay as typed but lower case.
        bool start = pos == 0 || text[static_cast<size_t>(pos - 1)] == ' ';
        return start ? static_cast<char16_t>(std::toupper(ch)) : static_cast<char16_t>(std::tolower(ch));
      }
      if (ch == ' ' && pos > 0 && text[static_cast<size_t>(pos - 1)] != ' ') return ch;
      return ch > 127 ? ch : 0;  // letters of other scripts pass
    case ContentType::EmailAddress:
      if (IsDigit(ch) || IsAsciiLetter(ch)) return ch;
      if (ch == '@' && text.find(u'@') == std::u16string::npos) return ch;
      if (std::u16string_view(u"!#$%&'*+-/=?^_`{|}~.").find(ch) != std::u16string_view::npos) return ch;
      return 0;
    default:
      return ch;
  }
}

void InputField::DeleteSelection() {
  int lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
  if (lo == hi) return;
  units_.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  caret_ = anchor_ = lo;
}

// Replaces the selection with one unit, or returns false and changes nothing. It works on a copy,
// so a refused unit leaves the selected text in place. The string and label are not updated here;
// callers must finish with Commit.
bool InputField::Insert(char16_t ch) {
  if (readOnly) return false;
  // Line breaks only in fields that keep them.
  if ((ch == '\n' || ch == '\r') && lineType != LineType::MultiLineNewline) return false;
  // This also drops '\r' in multi-line fields, so a "\r\n" pair inserts a single break.
  if (ch < 32 && ch != '\n' && ch != '\t') return false;
  int lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
  std::u16string without = units_;
  without.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  char16_t v = Validate(without, lo, ch);
  // The custom validator sees the unit the built-in rule returned, and is not asked about one
  // already refused.
  if (v != 0 && onValidateInput) v = onValidateInput(Utf16ToUtf8(without), lo, v);
  if (v == 0) return false;
  // The selection no longer counts here: with a limit of 5, a full field with two units selected
  // has 3 left and accepts the unit.
  if (characterLimit > 0 && static_cast<int>(without.size()) >= characterLimit) return false;
  units_ = std::move(without);
  units_.insert(units_.begin() + lo, v);
  caret_ = anchor_ = lo + 1;
  return true;
}

// Until this runs, text_ holds the content from before the edit, which is what makes the
// comparison work. Callers can therefore call it even when nothing was changed, such as for
// Backspace at position 0. The label is current before listeners run.
void InputField::Commit(bool notify) {
  std::string before = text_;
  text_ = Utf16ToUtf8(units_);
  UpdateLabel();
  if (notify && text_ != before) onValueChanged.Invoke(text_);
}

// Inserts unit by unit but commits once, so a long string raises at most one onValueChanged.
void InputField::Append(std::string_view utf8) {
  std::u16string typed = Utf8ToUtf16(utf8);
  for (size_t i = 0; i < typed.size(); ++i) {
    // A surrogate pair goes in whole or not at all.
    if (IsHighSurrogate(typed[i]) && i + 1 < typed.size() && IsLowSurrogate(typed[i + 1])) {
      // Checks room for both halves up front. With a limit of 5 and 4 units, 4 + 2 is too many and
      // the pair is skipped; with one unit selected, 4 - 1 + 2 = 5 fits.
      if (characterLimit > 0 && static_cast<int>(units_.size()) - std::abs(caret_ - anchor_) + 2 > characterLimit) {
        ++i;
        continue;
      }
      if (Insert(typed[i]) && !Insert(typed[i + 1])) {
        // The low half was refused (a validator): take the high half out again.
        units_.erase(static_cast<size_t>(caret_ - 1), 1);
        caret_ = anchor_ = caret_ - 1;
      }
      ++i;
      continue;
    }
    // A half without its partner is dropped, since it is no character by itself.
    if (IsHighSurrogate(typed[i]) || IsLowSurrogate(typed[i])) continue;
    Insert(typed[i]);
  }
  Commit(true);
}

// Returns false when the key ends the edit, and true otherwise, unknown keys included. The count n
// is taken on entry, so move and stepRight must not be used after units_ has changed.
bool InputField::KeyPressed(const KeyEvent& k) {
  int n = static_cast<int>(units_.size());
  // With shift held the anchor stays behind, which extends the selection.
  auto move = [&](int to) {
    to = std::clamp(to, 0, n);
    caret_ = to;
    if (!k.shift) anchor_ = to;
  };
  // For the units a, high, low, stepping left from 3 gives 1. From 0 it gives -1, which move
  // clamps back to 0.
  auto stepLeft = [&](int p) { return p >= 2 && IsLowSurrogate(units_[static_cast<size_t>(p - 1)]) && IsHighSurrogate(units_[static_cast<size_t>(p - 2)]) ? p - 2 : p - 1; };
  auto stepRight = [&](int p) { return p + 2 <= n && IsHighSurrogate(units_[static_cast<size_t>(p)]) && IsLowSurrogate(units_[static_cast<size_t>(p + 1)]) ? p + 2 : p + 1; };
  switch (k.key) {
    case KeyCode::Backspace:
      if (readOnly) break;
      if (caret_ != anchor_) DeleteSelection();
      else if (caret_ > 0) {
        int to = stepLeft(caret_);
        units_.erase(static_cast<size_t>(to), static_cast<size_t>(caret_ - to));
        caret_ = anchor_ = to;
      }
      Commit(true);
      break;
    case KeyCode::Delete:
      if (readOnly) break;
      if (caret_ != anchor_) DeleteSelection();
      else if (caret_ < n) units_.erase(static_cast<size_t>(caret_), static_cast<size_t>(stepRight(caret_) - caret_));
      Commit(true);
      break;
    case KeyCode::LeftArrow:
      // A plain arrow collapses a selection to its edge instead of stepping: with 2 to 5 selected,
      // left goes to 2 and right to 5.
      if (!k.shift && caret_ != anchor_) move(std::min(caret_, anchor_));
      else move(stepLeft(caret_));
      break;
    case KeyCode::RightArrow:
      if (!k.shift && caret_ != anchor_) move(std::max(caret_, anchor_));
      else move(stepRight(caret_));
      break;
    case KeyCode::Home: move(0); break;
    case KeyCode::End: move(n); break;
    case KeyCode::A:
      if (k.control) {
        anchor_ = 0;
        caret_ = n;
      }
      break;
    case KeyCode::Return:
    case KeyCode::KeypadEnter:
      if (lineType == LineType::MultiLineNewline) {
        // A validator may refuse the break; Commit then finds no difference and stays silent.
        Insert('\n');
        Commit(true);
        break;
      }
      return false;
    case KeyCode::Escape:
      wasCanceled_ = true;
      return false;
    default: break;
  }
  return true;
}

void InputField::OnUpdateSelected(BaseEventData& d) {
  if (!focused_) return;
  EventSystem* es = EventSystem::current();
  if (!es) return;
  bool keepEditing = true;
  // Keys run in order up to the first that ends the edit. The frame's text comes after them and is
  // dropped if the edit has ended.
  for (const KeyEvent& k : es->frameKeys())
    if (!(keepEditing = KeyPressed(k))) break;
  if (keepEditing && !es->frameText().empty()) Append(es->frameText());
  if (!keepEditing) {
    // Restoring comes before deactivating so that onEndEdit receives the original text; no
    // onValueChanged is raised for it.
    if (wasCanceled_) SetTextWithoutNotify(original_);
    DeactivateInputField();
  }
  d.Use();  // keys typed into the field are not navigation
}

namespace {

double Now() {
  Engine* e = Engine::Current();
  return e ? e->time().unscaledTime : 0.0;
}

}  // namespace

// A selection hides the caret, and a rate of zero or less keeps it steady. At a rate of 2 the
// period is 0.5 s and the caret shows for the first 0.25 s, counted from focusing, so it appears
// at once.
bool InputField::caretVisible() const {
  if (!focused_ || caret_ != anchor_) return false;
  if (caretBlinkRate <= 0) return true;
  double period = 1.0 / caretBlinkRate;
  return std::fmod(Now() - focusTime_, period) < period / 2;
}

// Does nothing while the caret object exists, and makes a new one if it has gone. The object fills
// the label's rectangle and shares its pivot, so positions from CaretPlace can be used directly as
// mesh coordinates.
void InputField::EnsureCaret() {
  Text* t = textComponent.get();
  if (!t || caret_obj_.get()) return;
  auto o = SceneObject::Create("Caret", true);
  o->SetParent(t->sceneObject(), false);
  auto* rt = o->rectTransform();
  rt->anchorMin = {0, 0};
  rt->anchorMax = {1, 1};
  rt->sizeDelta = {0, 0};
  rt->pivot = t->rectTransform() ? t->rectTransform()->pivot : Vector2(0.5f);
  auto* c = o->AddComponent<InputFieldCaret>();
  // Presses over the caret must not be caught by it.
  c->raycastTarget = false;
  c->field = Ref<InputField>(this);
  caret_obj_ = Ref<InputFieldCaret>(c);
}

void InputField::LateUpdate() {
  Selectable::LateUpdate();
  // No caret object is made before the first focus. Once it exists the check goes on without focus
  // too.
  if (!focused_ && !caret_obj_.get()) return;
  EnsureCaret();
  // Rebuild the caret only when what it shows changes.
  uint64_t key = (static_cast<uint64_t>(caret_) << 33) ^ (static_cast<uint64_t>(anchor_) << 2) ^ (caretVisible() ? 1u : 0u) ^
                 (focused_ ? 2u : 0u) ^ (std::hash<std::string>()(text_) << 3);
  // The blink state is part of the key, so an otherwise idle caret is rebuilt twice per period.
  if (key != caretKey_) {
    caretKey_ = key;
    if (InputFieldCaret* c = caret_obj_.get()) c->SetVerticesDirty();
  }
}

void InputFieldCaret::OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF&) {
  vh.Clear();
  InputField* f = field.get();
  Text* t = f ? f->textComponent.get() : nullptr;
  // Leaving after Clear gives an empty mesh, which is how the caret vanishes when focus is lost.
  if (!f || !t || !f->focused_) return;
  // Adding 0.5 rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128.
  auto toColor = [](const Color& c) {
    auto b = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color32{b(c.r), b(c.g), b(c.b), b(c.a)};
  };
  // The text's units are the field's, except a password's masks: one per code point.
  auto unitOf = [&](int fieldUnit) { return std::min(fieldUnit, static_cast<int>(t->layout().units.size())); };
  if (f->caret_ == f->anchor_) {
    if (!f->caretVisible()) return;
    Vector2 p;
    float h = 0;
    if (!t->CaretPlace(unitOf(f->caret_), p, h)) return;
    vh.AddRect(p, p + Vector2(f->caretWidth, h), {0, 0}, {0, 0}, toColor(f->caretColor));
    return;
  }
  // A selection: one band per line it covers.
  int lo = unitOf(std::min(f->caret_, f->anchor_)), hi = unitOf(std::max(f->caret_, f->anchor_));
  const TextLayoutResult& lay = t->layout();
  float ppu = t->pixelsPerUnit();
  for (const TextLine& line : lay.lines) {
    int a = std::max(lo, static_cast<int>(line.start)), b = std::min(hi, static_cast<int>(line.end));
    if (a >= b) continue;
    Vector2 p, q;
    float h = 0, qh = 0;
    if (!t->CaretPlace(a, p, h) || !t->CaretPlace(b - 1, q, qh)) return;
    // The right edge is the last covered unit's left edge plus its advance, divided by ppu to
    // match: 40 + 24 / 2 = 52.
    float right = q.x + lay.units[static_cast<size_t>(b - 1)].advance / ppu;
    vh.AddRect(p, {right, p.y + h}, {0, 0}, {0, 0}, toColor(f->selectionColor));
  }
}

// Returns early when already focused, so press, click, select and submit can all call it without
// overwriting original_ or the selection.
void InputField::ActivateInputField() {
  if (focused_ || !IsInteractable()) return;
  focused_ = true;
  focusTime_ = Now();
  wasCanceled_ = false;
  original_ = text_;
  anchor_ = 0;
  caret_ = static_cast<int>(units_.size());
}

// Acts once per edit, so a later OnDeselect does not raise onEndEdit again. Focus is cleared
// before the event, so a listener that calls back in returns at once.
void InputField::DeactivateInputField() {
  if (!focused_) return;
  focused_ = false;
  anchor_ = caret_;
  if (InputFieldCaret* c = caret_obj_.get()) c->SetVerticesDirty();
  onEndEdit.Invoke(text_);
}

// Returns the nearest caret index, or -1 when there is no label, the point cannot be mapped or a
// caret cannot be placed; callers then leave the caret alone.
int InputField::CaretIndexAt(Vector2 screen) const {
  Text* t = textComponent.get();
  RectTransform* rt = t ? t->rectTransform() : nullptr;
  Vector2 local;
  if (!rt || !ScreenPointToLocalPointInRectangle(*rt, screen, local)) return -1;
  // The label can have fewer units than the field, as a masked pair shows one character, so the
  // smaller count bounds both.
  int n = static_cast<int>(std::min(units_.size(), t->layout().units.size()));
  int best = -1;
  float bestScore = 0;
  for (int i = 0; i <= n; ++i) {
    if (i > 0 && i < n && IsLowSurrogate(units_[static_cast<size_t>(i)])) continue;  // inside a pair
    Vector2 p;
    float h = 0;
    if (!t->CaretPlace(i, p, h)) return -1;
    // The line holding the point first, then the nearest caret on it.
    float dy = local.y < p.y ? p.y - local.y : local.y > p.y + h ? local.y - p.y - h : 0;
    float score = dy * 1e4f + std::abs(local.x - p.x);
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

void InputField::OnPointerDown(PointerEventData& d) {
  // Must be read before ActivateInputField, which would make it true on the first press as well.
  bool wasFocused = focused_;
  Selectable::OnPointerDown(d);
  if (d.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
  ActivateInputField();
  // The first press focuses (selecting all); later presses put the caret where they land.
  if (wasFocused)
    if (int i = CaretIndexAt(d.position); i >= 0) caret_ = anchor_ = i;
}

void InputField::OnBeginDrag(PointerEventData& d) {
  if (d.button != PointerEventData::InputButton::Left || !focused_) return;
  // Starts from where the button went down, not from where the pointer is by the time the drag is
  // recognised.
  if (int i = CaretIndexAt(d.pressPosition); i >= 0) caret_ = anchor_ = i;
}

void InputField::OnDrag(PointerEventData& d) {
  if (d.button != PointerEventData::InputButton::Left || !focused_) return;
  if (int i = CaretIndexAt(d.position); i >= 0) caret_ = i;  // the anchor stays where the drag began
}

void InputField::OnPointerClick(PointerEventData& d) {
  if (d.button == PointerEventData::InputButton::Left) ActivateInputField();
}

void InputField::OnSelect(BaseEventData& d) {
  Selectable::OnSelect(d);
  ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& d) {
  DeactivateInputField();
  Selectable::OnDeselect(d);
}

void InputField::OnSubmit(BaseEventData&) {
  if (!IsInteractable()) return;
  // In a focused field submit does nothing here; Return is handled by KeyPressed.
  if (!focused_) ActivateInputField();
}

}  // namespace engine
