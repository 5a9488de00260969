#include "ui/inputs/CustomInputField.h"

#include "engine/core/console.h"
#include "engine/text/utf.h"

namespace {

// Weight of one UTF-16 unit under a split type; 0 for an unknown type.
int UnitWeight(char16_t u, int checkType) {
  switch (checkType) {
    case 1:  // ASCII: units without an ASCII form come out as "?", which counts double like them
      return u >= 0x80 || u == u'?' ? 2 : 1;
    case 2:  // GB: one byte in the platform's default encoding, UTF-8
    case 4:  // UTF8
      return u < 0x80 ? 1 : 2;
    case 3:  // Unicode
      return u < 0x100 ? 1 : 2;
    default:
      return 0;
  }
}

}  // namespace

std::string CustomInputField::SplitByWeight(const std::string& text, int limit, int checkType) {
  if (checkType < 1 || checkType > 4 || limit < 0) return {};
  std::u16string units = engine::Utf8ToUtf16(text);
  size_t cut = std::min(units.size(), static_cast<size_t>(limit) + 1);
  int sum = 0;
  size_t taken = 0;
  for (; taken < cut; ++taken) {
    sum += UnitWeight(units[taken], checkType);
    if (sum > limit) break;
  }
  // Half a surrogate pair is no character: it goes with its other half.
  if (taken > 0 && taken < units.size() && engine::IsHighSurrogate(units[taken - 1])) --taken;
  units.resize(taken);
  return engine::Utf16ToUtf8(units);
}

std::string CustomInputField::GetSplitName(int checkType) const { return SplitByWeight(text(), characterLimit, checkType); }

void CustomInputField::CheckLimit() { SetText(GetSplitName(static_cast<int>(splitType))); }

int InputLimit::CalculatePlaces(const std::string& text) {
  numChinese = numChar = numOther = 0;
  for (char16_t u : engine::Utf8ToUtf16(text)) {
    if (u >= 0x4E00 && u <= 0x9FA5) ++numChinese;
    else if (u < 0x100) ++numChar;
    else ++numOther;
  }
  return numChinese * 2 + numChar + numOther * 2;
}

void InputLimit::Awake() {
  if (!inputField) inputField = engine::Ref<engine::InputField>(GetComponent<engine::InputField>());
  engine::InputField* field = inputField.get();
  if (!field) {
    engine::Console::Error("InputLimit on '" + sceneObject()->Name() + "' has no InputField to guard");
    return;
  }
  engine::Ref<InputLimit> self(this);
  field->onValidateInput = [self](const std::string& text, int, char16_t added) -> char16_t {
    InputLimit* limit = self.get();
    if (!limit) return added;
    std::u16string one(1, added);
    return limit->CalculatePlaces(text + engine::Utf16ToUtf8(one)) <= limit->MaxLimit ? added : 0;
  };
}
