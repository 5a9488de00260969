// A text input field that can cut its text to the character limit by weight, counting wide
// characters (Chinese ones, say) as two.
#pragma once

#include <string>

#include "engine/ui/input_field.h"

class CustomInputField : public engine::InputField {
 public:
  std::string_view TypeName() const override { return "CustomInputField"; }
  enum class SplitType { ASCII = 1, GB = 2, Unicode = 3, UTF8 = 4 };
  SplitType splitType = SplitType::ASCII;

  // Replaces the text by GetSplitName(splitType).
  void CheckLimit();
  // The text cut so that its weight stays within the character limit; an unknown type yields "".
  std::string GetSplitName(int checkType) const;
  // The same for any text and limit (the weighing rule itself).
  static std::string SplitByWeight(const std::string& text, int limit, int checkType);
};

// Counts typed text by weight and refuses characters past MaxLimit: U+4E00..U+9FA5 weigh 2,
// characters below U+0100 weigh 1, all others 2.
class InputLimit : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "InputLimit"; }
  engine::Ref<engine::InputField> inputField;
  int MaxLimit = 12;
  // Counted by the last CalculatePlaces.
  int numChinese = 0;
  int numChar = 0;
  int numOther = 0;

  int CalculatePlaces(const std::string& text);
  void Awake() override;
};
