/*
 * Connects input fields, dropdowns, toggles and buttons to script callbacks. Each Awake finds its
 * control, or logs what is missing and stops, and then adds a listener that leads to the
 * component's own handler. The handlers copy the callback before running it through Guarded, so a
 * callback may replace itself and a failing one is only logged. Until Awake has succeeded the
 * control references are normally empty, and methods that use them check for that.
 */
#include "ui/inputs/ListControls.h"

#include "engine/core/console.h"

namespace {

// Script callbacks run from control events: a failing one is logged and ends only itself.
template <class F>
void Guarded(const engine::Component& c, const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    engine::Console::Error(std::string(c.TypeName()) + " " + what + " on '" + (c.sceneObject() ? c.sceneObject()->Name() : std::string("?")) +
                           "' failed: " + e.what());
  }
}

// Used as the return of an Awake, so no listener is attached after the message.
void Missing(const engine::Component& c, const char* what) {
  engine::Console::Error(std::string(c.TypeName()) + " on '" + c.sceneObject()->Name() + "' needs " + what);
}

}  // namespace

// ---- CustomNewInputField

void CustomNewInputField::SetAddListener(std::function<void(const std::string&, int, engine::Transform*)> callback, int index,
                                         engine::Transform* node) {
  // A later call replaces callback, index and node together, so a reused cell reports its new row.
  // The listener on the input field stays the one added in Awake.
  action = std::move(callback);
  dataIndex = index;
  nodeTransform = node ? engine::Ref<engine::Transform>(node) : engine::Ref<engine::Transform>();
}

void CustomNewInputField::OnValueChangedHanlder(const std::string& text) {
  if (!action) return;
  auto call = action;  // the callback may replace itself
  Guarded(*this, "action", [&] { call(text, dataIndex, nodeTransform.get()); });
}

void CustomNewInputField::Awake() {
  inputField = engine::Ref<engine::InputField>(GetComponent<engine::InputField>());
  engine::InputField* field = inputField.get();
  if (!field) return Missing(*this, "an InputField on the same object");
  // The listener holds a Ref instead of this, so a text change that arrives after the component is
  // destroyed is ignored.
  engine::Ref<CustomNewInputField> self(this);
  field->onValueChanged.AddListener([self](const std::string& text) {
    if (CustomNewInputField* me = self.get()) me->OnValueChangedHanlder(text);
  });
}

// ---- DropdownExt

void DropdownExt::ADDPOINTEXIT() {
  engine::Dropdown* d = dropdown.get();
  if (!d) return;
  // Replaces all the dropdown's options with a copy. The gathered list stays filled, so a second
  // round without STATEADDPOINT would add to the first.
  d->options = list;
  d->RefreshShownValue();
}

void DropdownExt::OnValueChanged(int index) {
  if (!mAction) return;
  auto call = mAction;
  Guarded(*this, "mAction", [&] { call(index, dropdown.get()); });
}

void DropdownExt::Awake() {
  dropdown = engine::Ref<engine::Dropdown>(GetComponent<engine::Dropdown>());
  engine::Dropdown* d = dropdown.get();
  if (!d) return Missing(*this, "a Dropdown on the same object");
  engine::Console::Log("dropdown+" + sceneObject()->Name() + " (" + std::string(d->TypeName()) + ")");
  engine::Ref<DropdownExt> self(this);
  d->onValueChanged.AddListener([self](int index) {
    if (DropdownExt* me = self.get()) me->OnValueChanged(index);
  });
}

// ---- ToggleExt

void ToggleExt::SetToggleOn(bool on) {
  if (engine::Toggle* t = toggle.get()) t->SetIsOn(on);
}

void ToggleExt::FreshState() {
  engine::Toggle* t = toggle.get();
  if (!mAction || !t) return;
  auto call = mAction;
  // Read from the toggle, not from the event argument, so scripts and Awake can call this without
  // a change having happened.
  bool on = t->isOn();
  Guarded(*this, "mAction", [&] { call(on, this); });
}

void ToggleExt::Awake() {
  toggle = engine::Ref<engine::Toggle>(GetComponent<engine::Toggle>());
  engine::Toggle* t = toggle.get();
  if (!t) return Missing(*this, "a Toggle on the same object");
  engine::Ref<ToggleExt> self(this);
  t->onValueChanged.AddListener([self](bool) {
    if (ToggleExt* me = self.get()) me->FreshState();
  });
  // Reports the starting state once, provided mAction was set before Awake; otherwise nothing is
  // called.
  FreshState();
}

// ---- CSToggle

void CSToggle::SelectedHandler() {
  selected = !selected;
  if (engine::SceneObject* shown = seledObject.get()) shown->SetActive(selected);
  // State and id are copied so both callbacks report the same click. With selected false and ID 7,
  // a click calls callAction(true) and then callActions(true, 7), even if the first callback
  // changes either field.
  bool now = selected;
  int id = ID;
  if (callAction) {
    auto call = callAction;
    Guarded(*this, "callAction", [&] { call(now); });
  }
  // The first callback may have destroyed this component, in which case the second is not run.
  if (callActions && !IsDestroyed()) {
    auto call = callActions;
    Guarded(*this, "callActions", [&] { call(now, id); });
  }
}

// Sets the state and the image without calling the callbacks, unlike SelectedHandler.
void CSToggle::SetSelectedHandler(bool seled) {
  selected = seled;
  if (engine::SceneObject* shown = seledObject.get()) shown->SetActive(selected);
}

void CSToggle::SetEnable(bool enable) {
  if (engine::Button* b = seleBrtn.get()) b->interactable = enable;
}

void CSToggle::Awake() {
  engine::Transform* image2 = transform()->Find("Image2");
  engine::Transform* image1 = transform()->Find("Image1");
  if (!image2 || !image1) return Missing(*this, "children named \"Image1\" and \"Image2\"");
  // All lookups finish before a reference is stored, so a failed Awake sets neither seledObject
  // nor seleBrtn.
  engine::Button* button = image1->sceneObject()->GetComponent<engine::Button>();
  if (!button) return Missing(*this, "a Button on its child \"Image1\"");
  seledObject = engine::Ref<engine::SceneObject>(image2->sceneObject());
  seleBrtn = engine::Ref<engine::Button>(button);
  engine::Ref<CSToggle> self(this);
  button->onClick.AddListener([self] {
    if (CSToggle* me = self.get()) me->SelectedHandler();
  });
}
