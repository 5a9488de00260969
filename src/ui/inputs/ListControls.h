// Input field, dropdown and toggle helpers that report changes to scripts together with the row
// or id they belong to (for controls inside list cells), and a two-image switch.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/controls.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"

class CustomNewInputField : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "CustomNewInputField"; }
  std::function<void(const std::string&, int, engine::Transform*)> action;
  int dataIndex = -1;
  engine::Ref<engine::Transform> nodeTransform;
  engine::Ref<engine::InputField> inputField;

  void SetAddListener(std::function<void(const std::string&, int, engine::Transform*)> callback, int index, engine::Transform* node);
  void OnValueChangedHanlder(const std::string& text);
  void Awake() override;
};

class DropdownExt : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "DropdownExt"; }
  engine::Ref<engine::Dropdown> dropdown;
  std::function<void(int, engine::Dropdown*)> mAction;
  // Options gathered by AddPoint until ADDPOINTEXIT puts them into the dropdown.
  std::vector<engine::Dropdown::OptionData> list;

  void STATEADDPOINT() { list.clear(); }
  void AddPoint(engine::Dropdown::OptionData option) { list.push_back(std::move(option)); }
  void ADDPOINTEXIT();
  void Awake() override;

 private:
  void OnValueChanged(int index);
};

class ToggleExt : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "ToggleExt"; }
  std::function<void(bool, ToggleExt*)> mAction;
  engine::Ref<engine::Toggle> toggle;
  int mguID = -1;
  int uID = -1;
  int guid() const { return mguID; }
  void SetGuid(int id) { mguID = id; }

  // Sets the toggle's state, which raises its value-changed event.
  void SetToggleOn(bool on);
  void FreshState();
  void Awake() override;
};

// A switch of two images: "Image1" carries the button, "Image2" shows while selected.
class CSToggle : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "CSToggle"; }
  bool selected = false;
  std::function<void(bool)> callAction;
  std::function<void(bool, int)> callActions;
  engine::Ref<engine::SceneObject> seledObject;
  int ID = -1;
  engine::Ref<engine::Button> seleBrtn;

  void SelectedHandler();
  void SetSelectedHandler(bool seled);
  void SetEnable(bool enable);
  void Awake() override;
};
