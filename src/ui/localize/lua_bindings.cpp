// Lua registration of LocalizatioLanguage, LocalizationManager and LocalizationText.
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "ui/localize/LocalizatioLanguage.h"
#include "ui/localize/LocalizationText.h"
#include "ui/localize/Localization.h"
#include "ui/localize/LocalizeComponents.h"

LUA_BINDINGS(Localize) {
  // OnLocalize is an Event<> like Button.onClick, whose class the engine's bindings declare.
  engine::lua::RequireEngineBindings(r);

  r.Class<LocalizatioLanguage>("LocalizatioLanguage")
      .Base<engine::Behaviour>()
      .Field("KeyString", &LocalizatioLanguage::KeyString)
      .Property("text", [](const LocalizatioLanguage& l) { return l.text.get(); })
      .Method("SetKey", [](LocalizatioLanguage& l, std::string key) { l.SetKey(std::move(key)); }, {"keyString"})
      .Method("OnLocalize", [](LocalizatioLanguage& l) { l.OnLocalize(); });

  r.Class<LocalizationManager>("LocalizationManager")
      .Static("SwitchLanguage", [] { LocalizationManager::SwitchLanguage(); })
      .Static("InitValue", [](LocalizationText& txt) { LocalizationManager::InitValue(txt); }, {"txt"})
      .StaticProperty("OnLocalize", [] { return &LocalizationManager::OnLocalize; })
      .Constant("kUILayerName", std::string(LocalizationManager::kUILayerName));

  // The label type InitValue takes.
  r.Class<LocalizationText>("LocalizationText")
      .Base<engine::Text>()
      .Field("KeyString", &LocalizationText::KeyString)
      .Field("IsOpenLocalize", &LocalizationText::IsOpenLocalize)
      .Method("OnLocalize", [](LocalizationText& t) { t.OnLocalize(); });
}

// Referenced by the registration so the bindings above are linked.
void LinkLocalizeLuaBindings() { (void)&LuaBind_Localize; }
