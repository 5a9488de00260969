/*
 * Makes the widget components known to the engine's registry under their type names, with the
 * fields that scene data can set. Simple types go through RegisterComponent; those with a
 * rectangle or list field build their type info by hand, because such fields need their own
 * readers and writers. It also holds the function through which widgets call scripts, which
 * UIPositionAdapter uses for its notch query.
 */
#include "ui/widgets/UiWidgetsComponents.h"

#include "engine/core/component_fields.h"
#include "engine/ui/graphic.h"
#include "ui/widgets/GrayWidgets.h"
#include "ui/widgets/ScreenAdapters.h"
#include "ui/widgets/Shop2UI.h"
#include "ui/widgets/SmallWidgets.h"
#include "ui/widgets/UGUICutRect.h"

void LinkUiWidgetsLuaBindings();

namespace {

// A function-local static is built on first use, so the slot works even when it is reached during
// static initialization.
WidgetScriptCall& ScriptCallSlot() {
  static WidgetScriptCall call;
  return call;
}

// The rectangle fields name their scene object; the component keeps its rectangle transform.
template <class T>
engine::FieldInfo RectField(std::string name, engine::Ref<engine::RectTransform> T::*member) {
  engine::FieldInfo f;
  f.name = std::move(name);
  f.typeName = "RectTransform";
  // The cast relies on the field being attached only to type T's own info.
  f.set = [member](engine::Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    // An empty reference clears the field, while an object lacking a rectangle transform is an
    // error and leaves the old value in place.
    engine::RectTransform* rt = o ? o->rectTransform() : nullptr;
    if (o && !rt) throw std::runtime_error("'" + o->Name() + "' has no rectangle transform");
    static_cast<T&>(c).*member = rt ? engine::Ref<engine::RectTransform>(rt) : engine::Ref<engine::RectTransform>();
  };
  f.get = [member](const engine::Component& c, nlohmann::json& j) {
    engine::RectTransform* rt = (static_cast<const T&>(c).*member).get();
    // Writes the owning scene object, the same form the setter reads, so a saved value can be
    // loaded again.
    engine::fields::Write(j, rt ? engine::Ref<engine::SceneObject>(rt->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  return f;
}

// For types whose special fields must be in the info before it is moved into the registry. The
// type and factory both come from T, so they cannot disagree.
template <class T>
engine::ComponentTypeInfo TypeInfo(std::string name) {
  engine::ComponentTypeInfo info;
  info.name = std::move(name);
  info.base = "Behaviour";
  info.type = typeid(T);
  info.factory = [] { return std::make_shared<T>(); };
  return info;
}

}  // namespace

// Returns the slot itself, so a function set later is seen by the next call. It may be empty, and
// callers have to test it as AskNotch does.
const WidgetScriptCall& UiWidgetsScriptCall() { return ScriptCallSlot(); }
void SetUiWidgetsScriptCall(WidgetScriptCall scriptCall) { ScriptCallSlot() = std::move(scriptCall); }

void RegisterUiWidgetsComponents(WidgetScriptCall scriptCall) {
  // Handled before the once-only check, so a later call can still replace the script function; an
  // empty one leaves the current function alone.
  if (scriptCall) SetUiWidgetsScriptCall(std::move(scriptCall));
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a nested call returns at once instead of registering the types
  // twice.
  done = true;
  engine::RegisterUiComponents();
  LinkUiWidgetsLuaBindings();
  auto& reg = engine::ComponentRegistry::Instance();

  auto position = TypeInfo<UIPositionAdapter>("UIPositionAdapter");
  // Has to be added before the info is moved into reg.Add; the plain fields follow through the
  // builder on what Add returns.
  position.fields.push_back(RectField("_rectTransform", &UIPositionAdapter::_rectTransform));
  engine::ComponentTypeBuilder<UIPositionAdapter>(reg.Add(std::move(position)))
      .Field("anchor", &UIPositionAdapter::anchor)
      .Field("_offset", &UIPositionAdapter::_offset)
      .Field("_isiPhoneX", &UIPositionAdapter::_isiPhoneX)
      .Field("_notchSize", &UIPositionAdapter::_notchSize)
      .Field("_uiPos", &UIPositionAdapter::_uiPos);

  auto aspect = TypeInfo<AspectRatioAdpater>("AspectRatioAdpater");
  aspect.fields.push_back(RectField("_rectTransform", &AspectRatioAdpater::_rectTransform));
  engine::ComponentTypeBuilder<AspectRatioAdpater>(reg.Add(std::move(aspect)))
      .Field("_stretchType", &AspectRatioAdpater::_stretchType)
      .Field("_aspectMode", &AspectRatioAdpater::_aspectMode);

  auto cut = TypeInfo<UGUICutRect>("UGUICutRect");
  engine::FieldInfo froms;
  froms.name = "froms";
  froms.typeName = "RectTransform[]";
  froms.set = [](engine::Component& c, const nlohmann::json& j) {
    // Checked before the list is touched, so wrong data leaves the old entries in place.
    if (!j.is_array()) throw std::runtime_error("froms must be an array of object references");
    auto& list = static_cast<UGUICutRect&>(c).froms;
    // Loading replaces the list instead of appending to it; an empty array therefore clears it.
    list.clear();
    // emplace_back returns the new empty entry and Read fills it in place, so the order of the
    // array is kept.
    for (const auto& e : j) engine::fields::Read(e, list.emplace_back());
  };
  froms.get = [](const engine::Component& c, nlohmann::json& j) {
    // Made an array up front, so an empty list is written as [] and not as null, which the setter
    // would reject.
    j = nlohmann::json::array();
    for (const auto& f : static_cast<const UGUICutRect&>(c).froms) engine::fields::Write(j.emplace_back(), f);
  };
  cut.fields.push_back(std::move(froms));
  engine::ComponentTypeBuilder<UGUICutRect>(reg.Add(std::move(cut))).Field("to", &UGUICutRect::to);

  // No fields are given, so the grey flag is set at run time through SetGrayValue.
  engine::RegisterComponent<GrayGroup>("GrayGroup", "Behaviour");
  engine::RegisterComponent<VisbleControl>("VisbleControl", "Behaviour")
      .Field("controlIOSShow", &VisbleControl::controlIOSShow)
      .Field("controlAndroidShow", &VisbleControl::controlAndroidShow)
      .Field("controlEditorShow", &VisbleControl::controlEditorShow);
  // The scale member is left out because Awake takes it from the transform.
  engine::RegisterComponent<HideSel>("HideSel", "Behaviour")
      .Field("hideTimer", &HideSel::hideTimer)
      .Field("show", &HideSel::show)
      .Field("delTime", &HideSel::delTime);
  engine::RegisterComponent<TitleBuild>("TitleBuild", "Behaviour")
      .Field("parentObj", &TitleBuild::parentObj)
      .Field("titleObj", &TitleBuild::titleObj)
      .Field("tileWidth", &TitleBuild::tileWidth)
      .Field("tileHeight", &TitleBuild::tileHeight);
  // The image reference is not a field here; Awake finds the raw image on the same object.
  engine::RegisterComponent<RawImageAnimation>("RawImageAnimation", "Behaviour")
      .Field("TileX", &RawImageAnimation::TileX)
      .Field("TileY", &RawImageAnimation::TileY)
      .Field("Fps", &RawImageAnimation::Fps);
  // The consent callback is a run-time function handed over through SetOkAction, so there is
  // nothing to list as a field.
  engine::RegisterComponent<Shop2UI>("Shop2UI", "Behaviour");
}
