// A single- or multi-line text field: takes typed text and editing keys while selected, with a
// character limit, content types, a per-character validator, caret and selection.
#pragma once

#include <functional>
#include <string>

#include "engine/ui/controls.h"

namespace engine {

class InputField;

// The caret and selection of a focused field, drawn over its text in the text's own space.
class InputFieldCaret : public Graphic {
 public:
  std::string_view TypeName() const override { return "InputFieldCaret"; }
  Ref<InputField> field;
  void OnPopulateMesh(VertexHelper& vh, const RectTransform::RectF& rect) override;
};

class InputField : public Selectable,
                   public IPointerClickHandler,
                   public IUpdateSelectedHandler,
                   public ISubmitHandler,
                   public IDragHandler,
                   public IBeginDragHandler {
 public:
  std::string_view TypeName() const override { return "InputField"; }
  enum class ContentType { Standard = 0, Autocorrected = 1, IntegerNumber = 2, DecimalNumber = 3, Alphanumeric = 4, Name = 5, EmailAddress = 6, Password = 7, Pin = 8, Custom = 9 };
  enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };

  Ref<Text> textComponent;
  Ref<Graphic> placeholder;
  int characterLimit = 0;  // UTF-16 units; 0 is unlimited
  ContentType contentType = ContentType::Standard;
  LineType lineType = LineType::SingleLine;
  bool readOnly = false;
  char asteriskChar = '*';
  float caretWidth = 1;
  float caretBlinkRate = 0.85f;  // blinks a second; 0 keeps it on
  Color caretColor{0.2f, 0.2f, 0.2f, 1};
  Color selectionColor{0.66f, 0.81f, 1, 0.75f};
  // Called for every typed character with the text, the insert index (UTF-16 units) and the
  // character; returning 0 rejects it, another value is inserted instead.
  std::function<char16_t(const std::string& text, int index, char16_t added)> onValidateInput;
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;

  const std::string& text() const { return text_; }
  // Replaces the text (cut to the limit); raises onValueChanged when it changes.
  void SetText(std::string value);
  void SetTextWithoutNotify(std::string value);
  bool isFocused() const { return focused_; }
  int caretPosition() const { return caret_; }
  void SetCaretPosition(int p);
  int selectionAnchorPosition() const { return anchor_; }
  int selectionFocusPosition() const { return caret_; }
  void SetSelection(int anchor, int focus);
  std::string selectedText() const;

  void ActivateInputField();
  void DeactivateInputField();
  // Typing one character as the keyboard would (validation, limit, replacing the selection).
  void Append(std::string_view utf8);

  void OnPointerClick(PointerEventData& d) override;
  void OnBeginDrag(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  // The caret index nearest a screen point, from the text's last layout (-1 without one).
  int CaretIndexAt(Vector2 screen) const;
  void OnPointerDown(PointerEventData& d) override;
  void OnSelect(BaseEventData& d) override;
  void OnDeselect(BaseEventData& d) override;
  void OnUpdateSelected(BaseEventData& d) override;
  void OnSubmit(BaseEventData& d) override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;
  // Whether the blinking caret shows now (focused, no selection, in the visible half of a blink).
  bool caretVisible() const;
  InputFieldCaret* caret() const { return caret_obj_.get(); }

 private:
  friend class InputFieldCaret;
  void EnsureCaret();
  Ref<InputFieldCaret> caret_obj_;
  double focusTime_ = 0;
  uint64_t caretKey_ = 0;
  char16_t Validate(const std::u16string& text, int pos, char16_t ch) const;
  bool Insert(char16_t ch);
  void DeleteSelection();
  bool KeyPressed(const KeyEvent& k);  // false: the key ends editing
  void Commit(bool notify);
  void UpdateLabel();
  int Clamp(int p) const;

  std::string text_;
  std::u16string units_;
  std::string original_;  // the text when editing began, for Escape
  int caret_ = 0, anchor_ = 0;
  bool focused_ = false;
  bool wasCanceled_ = false;
};

}  // namespace engine
