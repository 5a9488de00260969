/*
 * Connects Lua functions to the events of UI controls. The Add methods ignore a null object or an
 * empty function, throw if the object lacks the control, and otherwise attach a closure holding
 * its own copy of the function and a reference to the object, resolved when the event fires. Only
 * clicks are also recorded here: buttons keeps the function and clickListeners_ the listener ids,
 * both under the object's instance id, so that RemoveClick and ClearClick can undo them.
 */
#include "lua/LuaBehaviour.h"

#include <stdexcept>

#include "engine/core/console.h"
#include "engine/lua/errors.h"
#include "lua/OnDragEvent.h"
#include "lua/OnLongButton.h"
#include "lua/api/Util.h"
#include "ui/effects/TypeTextWriter.h"

namespace LuaFramework {

namespace {

// Runs one script handler. A Lua error ends this handler only: it is logged and the control
// (and any other handler of the same event) goes on working.
template <class... A>
void CallHandler(const engine::lua::Function& f, const char* what, A&&... args) {
  try {
    f.Call(std::forward<A>(args)...);
  } catch (const engine::lua::LuaException& e) {
    // A Lua error is logged with its script traceback; other exceptions have only their message.
    engine::Console::Exception(std::string("LuaBehaviour ") + what + " handler: " + e.message(), e.traceback());
  } catch (const std::exception& e) {
    engine::Console::Error(std::string("LuaBehaviour ") + what + " handler: " + e.what());
  }
}

// Expects a non-null object, which the callers check first. A missing control throws with the
// method, object and type named, as in "LuaBehaviour.AddClick: 'Ok' has no Button".
template <class C>
C& Require(engine::SceneObject* go, const char* op, const char* type) {
  C* c = go->GetComponent<C>();
  if (!c) throw std::runtime_error(std::string("LuaBehaviour.") + op + ": '" + go->Name() + "' has no " + type);
  return *c;
}

}  // namespace

void LuaBehaviour::AddClick(engine::SceneObject* go, const engine::lua::Function& luafunc) {
  if (!go || !luafunc) return;
  auto& button = Require<engine::Button>(go, "AddClick", "Button");
  const int key = go->GetInstanceID();
  // The replaced function is left to its listener; it is not released here.
  buttons[key] = ClickEntry{engine::Ref<engine::SceneObject>(go), luafunc};
  engine::Ref<engine::SceneObject> target(go);
  // Listeners add up while the entry in buttons is replaced: after adding A and then B, a click
  // runs both, but ClickFunction returns B.
  int id = button.onClick.AddListener([f = luafunc, target] { CallHandler(f, "click", target.get()); });
  Attached& a = clickListeners_[key];
  // Listener ids belong to one button's event, so the list starts afresh when the record is new or
  // refers to another button component.
  if (a.button.get() != &button) a = Attached{engine::Ref<engine::Button>(&button), {}};
  a.ids.push_back(id);
}

void LuaBehaviour::RemoveAllListeners(engine::SceneObject* go) {
  if (!go) return;
  const int key = go->GetInstanceID();
  auto it = buttons.find(key);
  // The entry stays, or is created, with an empty function, so ClickFunction returns an empty one
  // afterwards. The stored function is dropped without a Release call.
  if (it != buttons.end()) it->second.func = {};
  else buttons[key] = ClickEntry{engine::Ref<engine::SceneObject>(go), {}};
  // This clears every listener on the button, including ones added elsewhere, so the recorded ids
  // no longer mean anything and are erased next.
  if (auto* button = go->GetComponent<engine::Button>()) button->onClick.RemoveAllListeners();
  clickListeners_.erase(key);
}

void LuaBehaviour::AddLongClick(engine::SceneObject* go, const engine::lua::Function& luafunc) {
  if (!go || !luafunc) return;
  auto& lb = Require<FrameWorkUI::OnLongButton>(go, "AddLongClick", "OnLongButton");
  engine::Ref<engine::SceneObject> target(go);
  lb.m_OnLongpress.AddListener([f = luafunc, target] { CallHandler(f, "long press", target.get()); });
}

void LuaBehaviour::AddPress(engine::SceneObject* go, const engine::lua::Function& luafunc) {
  if (!go || !luafunc) return;
  auto& lb = Require<FrameWorkUI::OnLongButton>(go, "AddPress", "OnLongButton");
  engine::Ref<engine::SceneObject> target(go);
  // One function serves both events; its second argument is true for press down and false for
  // press up.
  lb.m_OnPressDown.AddListener([f = luafunc, target] { CallHandler(f, "press", target.get(), true); });
  lb.m_OnPressUp.AddListener([f = luafunc, target] { CallHandler(f, "press", target.get(), false); });
}

void LuaBehaviour::RemoveAllLongEvent(engine::SceneObject* go) {
  if (!go) return;
  if (auto* lb = go->GetComponent<FrameWorkUI::OnLongButton>()) {
    lb->m_OnLongpress.RemoveAllListeners();
    lb->m_OnPressDown.RemoveAllListeners();
    lb->m_OnPressUp.RemoveAllListeners();
  }
}

void LuaBehaviour::AddValueChanged(engine::SceneObject* go, const engine::lua::Function& luafunc) {
  if (!go || !luafunc) return;
  auto& toggle = Require<engine::Toggle>(go, "AddValueChanged", "Toggle");
  engine::Ref<engine::SceneObject> target(go);
  toggle.onValueChanged.AddListener([f = luafunc, target](bool on) { CallHandler(f, "value changed", target.get(), on); });
}

void LuaBehaviour::AddTextWriterFinish(engine::SceneObject* go, const engine::lua::Function& luafunc) {
  if (!go || !luafunc) return;
  auto& writer = Require<TypeTextWriter>(go, "AddTextWriterFinish", "TypeTextWriter");
  engine::Ref<engine::SceneObject> target(go);
  // This is a single slot, not a listener list: a later call replaces the earlier handler.
  writer.onFinish = [f = luafunc, target] { CallHandler(f, "text writer finish", target.get()); };
}

void LuaBehaviour::AddDragEvent(engine::SceneObject* go, const engine::lua::Function& luafunc) {
  if (!go || !luafunc) return;
  auto& drag = Require<OnDragEvent>(go, "AddDragEvent", "OnDragEvent");
  engine::Ref<engine::SceneObject> target(go);
  drag.AddDragEvent([f = luafunc, target](DragState state, engine::PointerEventData& d) {
    CallHandler(f, "drag", target.get(), state, static_cast<const engine::PointerEventData&>(d));
  });
}

void LuaBehaviour::Detach(int key) {
  auto it = clickListeners_.find(key);
  if (it == clickListeners_.end()) return;
  // If the button no longer exists there is nothing to detach from, and only the record is
  // dropped.
  if (engine::Button* b = it->second.button.get())
    for (int id : it->second.ids) b->onClick.RemoveListener(id);
  clickListeners_.erase(it);
}

void LuaBehaviour::RemoveClick(engine::SceneObject* go) {
  if (!go) return;
  const int key = go->GetInstanceID();
  auto it = buttons.find(key);
  if (it == buttons.end()) return;
  it->second.func.Release();
  buttons.erase(it);
  Detach(key);
}

// Releases the functions that are still set, then detaches the listeners. Detach erases the record
// it is given, so the loop takes the first one until the map is empty instead of iterating over
// it.
void LuaBehaviour::ClearClick() {
  for (auto& [key, entry] : buttons)
    if (entry.func) entry.func.Release();
  buttons.clear();
  while (!clickListeners_.empty()) Detach(clickListeners_.begin()->first);
}

engine::lua::Function LuaBehaviour::ClickFunction(const engine::SceneObject* go) const {
  if (!go) return {};
  auto it = buttons.find(go->GetInstanceID());
  return it == buttons.end() ? engine::lua::Function() : it->second.func;
}

// Click functions are released first, before the memory clearing and the base class's teardown.
void LuaBehaviour::OnDestroy() {
  ClearClick();
  Util::ClearMemory();
  View::OnDestroy();
}

}  // namespace LuaFramework
