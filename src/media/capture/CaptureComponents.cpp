/*
 * Makes the capture components creatable by type name, describes their settable fields to the
 * registry and ties in their Lua classes. All of it happens in one function, which works through
 * the list on its first call and returns at once on later ones.
 */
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

}  // namespace

void RegisterCaptureComponents() {
  static bool done = false;
  if (done) return;
  // Set before the registrations below, so a nested or repeated call cannot add the same types
  // twice.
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
  // info is moved from here, so the remaining fields are added through the reference that Add
  // returns.
  auto& ui = registry.Add(std::move(info));
  engine::ComponentTypeBuilder<UICapture>(ui).Field("capture", &UICapture::capture);
  ui.fields.push_back(engine::fields::ComponentRefField("cam", &UICapture::cam, "Camera"));
  ui.fields.push_back(engine::fields::ComponentRefField("canvas", &UICapture::canvas, "Canvas"));
  ui.fields.push_back(engine::fields::ComponentRefField("range", &UICapture::range, "RectTransform"));
  ui.fields.push_back(engine::fields::ComponentRefField("img", &UICapture::img, "RawImage"));
  RegisterComponent<CaptureCamera>("CaptureCamera", "Behaviour").Field("index", &CaptureCamera::index);
  LinkCaptureLuaBindings();
}
