// Lua registration of CustomNewInputField, DropdownExt, ToggleExt and CSToggle.
#include <lua.hpp>

#include "engine/assets/sprite.h"
#include "engine/lua/registry.h"
#include "ui/inputs/ListControls.h"

using engine::lua::Function;
using engine::lua::Pushed;

namespace {

// A Lua function stored in a host callback; the getter of a callback field finds it again.
template <class... A>
struct ScriptCallback {
  Function f;
  // Arguments pass to Lua in the order of the host signature, and whatever the function returns is
  // dropped.
  void operator()(A... a) const { f.Call(a...); }
};

template <class... A>
std::function<void(A...)> FromScript(const Function& f) {
  // An empty function gives an empty std::function, so assigning one clears the callback and the
  // host's checks such as "if (!mAction)" hold.
  if (!f) return {};
  return ScriptCallback<A...>{f};
}

template <class... A>
Pushed PushCallback(lua_State* L, const std::function<void(A...)>& cb) {
  // The lookup succeeds only for the exact wrapper type, so the argument types must match those
  // given to FromScript. For mAction of DropdownExt both sides use int and Dropdown*, and the
  // script gets back the function it stored.
  if (auto* s = cb.template target<ScriptCallback<A...>>()) s->f.Push(L);
  else if (cb) lua_pushboolean(L, 1);  // set from the host: present, but not a script function
  else lua_pushnil(L);
  // Each branch above pushes exactly one value, and this count tells the binding so.
  return {1};
}

}  // namespace

LUA_BINDINGS(UiInputs) {
  using engine::Dropdown;
  using engine::Transform;

  // Assigning action swaps only the callback and keeps dataIndex and nodeTransform, while
  // SetAddListener sets all three at once. The inputField property is read-only, as Awake fills
  // it.
  r.Class<CustomNewInputField>("CustomNewInputField")
      .Base<engine::Behaviour>()
      .Property("action", [](const CustomNewInputField& c, lua_State* L) { return PushCallback(L, c.action); },
                [](CustomNewInputField& c, Function f) { c.action = FromScript<const std::string&, int, Transform*>(f); })
      .Field("dataIndex", &CustomNewInputField::dataIndex)
      .Property("nodeTransform", [](const CustomNewInputField& c) { return c.nodeTransform.get(); },
                [](CustomNewInputField& c, Transform* t) { c.nodeTransform = t ? engine::Ref<Transform>(t) : engine::Ref<Transform>(); })
      .Property("inputField", [](const CustomNewInputField& c) { return c.inputField.get(); })
      .Method("SetAddListener", [](CustomNewInputField& c, Function f, int index, Transform* node) {
        c.SetAddListener(FromScript<const std::string&, int, Transform*>(f), index, node);
      }, {"callback", "index", "node"})
      .Method("OnValueChangedHanlder", &CustomNewInputField::OnValueChangedHanlder, {"text"});

  // To fill a dropdown, a script calls STATEADDPOINT, then AddPoint for each option, then
  // ADDPOINTEXIT; the dropdown does not change before that last call. AddPoint is bound twice,
  // with and without an image.
  r.Class<DropdownExt>("DropdownExt")
      .Base<engine::Behaviour>()
      .Property("dropdown", [](const DropdownExt& d) { return d.dropdown.get(); })
      .Property("mAction", [](const DropdownExt& d, lua_State* L) { return PushCallback(L, d.mAction); },
                [](DropdownExt& d, Function f) { d.mAction = FromScript<int, Dropdown*>(f); })
      .Property("list", [](const DropdownExt& d) {
        // Builds a new list holding the texts alone, so changes a script makes to it do not reach
        // the gathered options.
        std::vector<std::string> texts;
        for (const auto& o : d.list) texts.push_back(o.text);
        return texts;
      })
      .Method("STATEADDPOINT", &DropdownExt::STATEADDPOINT)
      .Method("AddPoint", [](DropdownExt& d, std::string text) { d.AddPoint({std::move(text), nullptr}); }, {"text"})
      .Method("AddPoint", [](DropdownExt& d, std::string text, std::shared_ptr<engine::Sprite> image) {
        d.AddPoint({std::move(text), std::move(image)});
      }, {"text", "image"})
      .Method("ADDPOINTEXIT", &DropdownExt::ADDPOINTEXIT);

  // The guid property goes through the accessors for mguID, whereas uID is bound directly. Calling
  // FreshState from a script reports the current state to mAction without changing the toggle.
  r.Class<ToggleExt>("ToggleExt")
      .Base<engine::Behaviour>()
      .Property("mAction", [](const ToggleExt& t, lua_State* L) { return PushCallback(L, t.mAction); },
                [](ToggleExt& t, Function f) { t.mAction = FromScript<bool, ToggleExt*>(f); })
      .Property("toggle", [](const ToggleExt& t) { return t.toggle.get(); })
      .Property("guid", &ToggleExt::guid, &ToggleExt::SetGuid)
      .Field("uID", &ToggleExt::uID)
      .Method("SetToggleOn", &ToggleExt::SetToggleOn, {"on"})
      .Method("FreshState", &ToggleExt::FreshState);

  // Writing selected changes the flag alone and leaves Image2 as it was; SetSelectedHandler
  // updates both without callbacks. SelectedHandler acts like a click: it flips the state, shows
  // or hides the image and runs the callbacks.
  r.Class<CSToggle>("CSToggle")
      .Base<engine::Behaviour>()
      .Field("selected", &CSToggle::selected)
      .Property("callAction", [](const CSToggle& c, lua_State* L) { return PushCallback(L, c.callAction); },
                [](CSToggle& c, Function f) { c.callAction = FromScript<bool>(f); })
      .Property("callActions", [](const CSToggle& c, lua_State* L) { return PushCallback(L, c.callActions); },
                [](CSToggle& c, Function f) { c.callActions = FromScript<bool, int>(f); })
      .Property("seledObject", [](const CSToggle& c) { return c.seledObject.get(); })
      .Field("ID", &CSToggle::ID)
      .Property("seleBrtn", [](const CSToggle& c) { return c.seleBrtn.get(); })
      .Method("SelectedHandler", &CSToggle::SelectedHandler)
      .Method("SetSelectedHandler", &CSToggle::SetSelectedHandler, {"seled"})
      .Method("SetEnable", &CSToggle::SetEnable, {"enable"});
}

// Called from the module's registration so the block above is linked.
void LinkUiInputsLuaBindings() { (void)&LuaBind_UiInputs; }
