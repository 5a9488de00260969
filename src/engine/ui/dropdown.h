// A dropdown: a caption showing the chosen option and, on click, a list built from its template
// (a child kept inactive holding one item with a toggle), closed by choosing or clicking outside.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/controls.h"

namespace engine {

class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler, public ICancelHandler {
 public:
  std::string_view TypeName() const override { return "Dropdown"; }
  struct OptionData {
    std::string text;
    std::shared_ptr<Sprite> image;
  };
  Ref<RectTransform> templateRect;  // the list's template; its first Toggle child is the item
  Ref<Text> captionText;
  Ref<Image> captionImage;
  Ref<Text> itemText;   // inside the template's item
  Ref<Image> itemImage;
  std::vector<OptionData> options;
  Event<int> onValueChanged;

  int value() const { return value_; }
  // Clamped to the options; raises onValueChanged when it changes.
  void SetValue(int v);
  void SetValueWithoutNotify(int v);
  void AddOptions(const std::vector<std::string>& texts);
  void AddOptions(const std::vector<OptionData>& more);
  void ClearOptions();
  void RefreshShownValue();

  void Show();
  void Hide();
  bool IsExpanded() const { return list_.get() != nullptr; }
  // The shown list (for tests and scripts that look at its items).
  SceneObject* list() const { return list_.get(); }

  void OnPointerClick(PointerEventData& d) override;
  void OnSubmit(BaseEventData&) override { Show(); }
  void OnCancel(BaseEventData&) override { Hide(); }
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Set(int v, bool notify);
  int value_ = 0;
  Ref<SceneObject> list_, blocker_;
};

}  // namespace engine
