/*
 * Registers the Lua-side components under the names, base types and fields that scene data uses.
 * Most go through RegisterComponent; OnDragEvent is described by hand because its scroll view
 * fields need their own conversion between a scene object and its ScrollRect. Calls after the
 * first return at once.
 */
#include "lua/LuaComponents.h"

#include "engine/core/component_fields.h"
#include "engine/lua/looper.h"
#include "engine/audio/audio_source.h"
#include "lua/LuaBehaviour.h"
#include "lua/LuaManager.h"
#include "lua/OnDragEvent.h"
#include "lua/OnLongButton.h"
#include "lua/PanelManager.h"
#include "lua/SoundManager.h"
#include "ui/effects/UiEffectsComponents.h"

namespace LuaFramework {

namespace {

// A scroll view on another object of the same prefab: {"ref": "path"}.
engine::FieldInfo ScrollViewField(std::string name, engine::Ref<engine::ScrollRect> OnDragEvent::*member) {
  engine::FieldInfo f;
  f.name = name;
  f.typeName = "ScrollRect";
  // No reference clears the field, and a referenced object must carry a ScrollRect or loading
  // throws with the field's name. The cast is unchecked, so these fields may be attached only to
  // OnDragEvent's type info.
  f.set = [member, name](engine::Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    engine::ScrollRect* s = o ? o->GetComponent<engine::ScrollRect>() : nullptr;
    if (o && !s) throw std::runtime_error(name + ": '" + o->Name() + "' has no ScrollRect");
    static_cast<OnDragEvent&>(c).*member = s ? engine::Ref<engine::ScrollRect>(s) : engine::Ref<engine::ScrollRect>();
  };
  f.get = [member](const engine::Component& c, nlohmann::json& j) {
    engine::ScrollRect* s = (static_cast<const OnDragEvent&>(c).*member).get();
    // Writes the object that owns the scroll view, not the component, because the setter reads an
    // object reference.
    engine::fields::Write(j, s ? engine::Ref<engine::SceneObject>(s->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  return f;
}

}  // namespace

void RegisterLuaComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterComponent<LuaManager>("LuaManager", "Manager");
  engine::RegisterComponent<engine::lua::LuaLooper>("LuaLooper", "Behaviour");
  engine::RegisterAudioComponents();
  engine::RegisterComponent<SoundManager>("SoundManager", "Manager");
  // The typewriter that LuaBehaviour.AddTextWriterFinish reaches.
  RegisterUiEffectsComponents();
  engine::RegisterComponent<LuaBehaviour>("LuaBehaviour", "View").Field("data", &LuaBehaviour::data);
  engine::RegisterComponent<FrameWorkUI::OnLongButton>("OnLongButton", "Behaviour").Field("interval", &FrameWorkUI::OnLongButton::interval);
  // Add returns the stored type info, so the two fields appended below become part of the
  // registered type.
  auto& drag = engine::ComponentRegistry::Instance().Add([] {
    engine::ComponentTypeInfo info;
    info.name = "OnDragEvent";
    info.base = "Behaviour";
    info.type = typeid(OnDragEvent);
    info.factory = [] { return std::make_shared<OnDragEvent>(); };
    return info;
  }());
  drag.fields.push_back(ScrollViewField("scrollView", &OnDragEvent::scrollView));
  drag.fields.push_back(ScrollViewField("draggablePanel", &OnDragEvent::draggablePanel));
  engine::RegisterComponent<PanelManager>("PanelManager", "Manager");
}

}  // namespace LuaFramework
