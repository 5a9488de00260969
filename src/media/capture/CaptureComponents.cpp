#include "media/capture/CaptureComponents.h"

#include <string>

#include "engine/core/component_fields.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "media/capture/CaptureCamera.h"
#include "media/capture/ScreenShotManager.h"
#include "media/capture/UICapture.h"
#include "shell/ShellComponents.h"

void LinkCaptureLuaBindings();

namespace {

// A component on another object of the same tree, stored as {"ref": "path"} like object fields.
template <class C>
engine::FieldInfo ComponentRefField(std::string name, engine::Ref<C> UICapture::*member, std::string typeName) {
  engine::FieldInfo f;
  f.name = name;
  f.typeName = typeName;
  f.set = [member, name, typeName](engine::Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    auto& field = static_cast<UICapture&>(c).*member;
    if (!o) {
      field = {};
      return;
    }
    C* target = nullptr;
    if constexpr (std::is_same_v<C, engine::RectTransform>)
      target = o->rectTransform();
    else
      target = o->GetComponent<C>();
    if (!target) throw std::runtime_error("UICapture." + name + ": '" + o->Name() + "' has no " + typeName);
    field = engine::Ref<C>(target);
  };
  f.get = [member](const engine::Component& c, nlohmann::json& j) {
    C* target = (static_cast<const UICapture&>(c).*member).get();
    engine::fields::Write(j, target ? engine::Ref<engine::SceneObject>(target->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  return f;
}

}  // namespace

void RegisterCaptureComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  using engine::RegisterComponent;
  auto& registry = engine::ComponentRegistry::Instance();
  LuaFramework::RegisterShellComponents();  // the manager base
  RegisterComponent<ScreenShotManager>("ScreenShotManager", "Manager");
  engine::ComponentTypeInfo info;
  info.name = "UICapture";
  info.base = "Behaviour";
  info.type = typeid(UICapture);
  info.factory = [] { return std::make_shared<UICapture>(); };
  auto& ui = registry.Add(std::move(info));
  engine::ComponentTypeBuilder<UICapture>(ui).Field("capture", &UICapture::capture);
  ui.fields.push_back(ComponentRefField("cam", &UICapture::cam, "Camera"));
  ui.fields.push_back(ComponentRefField("canvas", &UICapture::canvas, "Canvas"));
  ui.fields.push_back(ComponentRefField("range", &UICapture::range, "RectTransform"));
  ui.fields.push_back(ComponentRefField("img", &UICapture::img, "RawImage"));
  RegisterComponent<CaptureCamera>("CaptureCamera", "Behaviour").Field("index", &CaptureCamera::index);
  LinkCaptureLuaBindings();
}
