// Script handlers on UI controls: a panel's scripts attach Lua functions to the button clicks,
// long presses, toggles, typewriters and drags of the objects below it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/lua/function.h"
#include "engine/ui/controls.h"
#include "shell/Base.h"

namespace LuaFramework {

class LuaBehaviour : public View {
 public:
  std::string_view TypeName() const override { return "LuaBehaviour"; }

  // The click handler registered for one button object.
  struct ClickEntry {
    engine::Ref<engine::SceneObject> go;
    engine::lua::Function func;  // empty after RemoveAllListeners
  };

  std::string data;
  // Keyed by the button object's instance id (stable, never reused while the process runs).
  std::map<int, ClickEntry> buttons;

  void AddClick(engine::SceneObject* go, const engine::lua::Function& luafunc);
  void RemoveAllListeners(engine::SceneObject* go);
  void AddLongClick(engine::SceneObject* go, const engine::lua::Function& luafunc);
  void AddPress(engine::SceneObject* go, const engine::lua::Function& luafunc);
  void RemoveAllLongEvent(engine::SceneObject* go);
  void AddValueChanged(engine::SceneObject* go, const engine::lua::Function& luafunc);
  void AddTextWriterFinish(engine::SceneObject* go, const engine::lua::Function& luafunc);
  void AddDragEvent(engine::SceneObject* go, const engine::lua::Function& luafunc);
  // Release the stored function and detach the click listeners this behaviour added, so a later
  // click cannot reach a released function.
  void RemoveClick(engine::SceneObject* go);
  void ClearClick();

  // The function registered for go's clicks, or an empty one.
  engine::lua::Function ClickFunction(const engine::SceneObject* go) const;

  void OnDestroy() override;

 private:
  // Click listeners added by AddClick, per button object, so they can be detached.
  struct Attached {
    engine::Ref<engine::Button> button;
    std::vector<int> ids;
  };
  std::map<int, Attached> clickListeners_;
  void Detach(int key);
};

}  // namespace LuaFramework
