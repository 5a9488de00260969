// Lua registration of the camera and view scripts.
#include <lua.hpp>

#include <stdexcept>
#include <string>

#include "engine/lua/registry.h"
#include "visuals/cameras/Billboard3DUI.h"
#include "visuals/cameras/CameraZone.h"
#include "visuals/cameras/DepthSettings.h"
#include "visuals/cameras/FollowCameras.h"
#include "visuals/cameras/PanCamera.h"
#include "visuals/cameras/TouchHand.h"

namespace {

// Captures the member pointer so one template serves each Ref field passed to it. Scripts get the
// plain pointer from get(), not the Ref itself.
template <class C, class T>
auto CamRefGetter(engine::Ref<T> C::*member) {
  return [member](const C& c) { return (c.*member).get(); };
}
// Counterpart of CamRefGetter. T is deduced from the member, so a property built from both helpers
// takes and returns the same type.
template <class C, class T>
auto CamRefSetter(engine::Ref<T> C::*member) {
  // A new Ref built from the passed pointer replaces the old one; nothing else about the owner
  // changes.
  return [member](C& c, T* v) { c.*member = engine::Ref<T>(v); };
}

// Cameras reach scripts as behaviours (GetComponent('Camera') gives one); any other component is
// refused by name.
engine::Behaviour* CameraToScript(const engine::Ref<engine::Camera>& c) { return c.get(); }
// Takes a Component because scripts hold cameras as behaviours, so the type can be checked only at
// run time. Null gives an empty Ref, which clears the field. The throw comes before the caller
// assigns, so a refused component leaves the previous camera in place.
engine::Ref<engine::Camera> CameraFromScript(engine::Component* c, const char* member) {
  if (!c) return {};
  auto* cam = dynamic_cast<engine::Camera*>(c);
  if (!cam) throw std::invalid_argument(std::string(member) + ": Camera expected, got " + std::string(c->TypeName()));
  return engine::Ref<engine::Camera>(cam);
}

}  // namespace

// The quoted names are what scripts use: changing one breaks scripts although the C++ still
// compiles.
LUA_BINDINGS(Cameras) {
  using engine::Behaviour;
  r.Class<PanCamera>("PanCamera")
      .Base<Behaviour>()
      .Field("canMove", &PanCamera::canMove)
      .Field("ray", &PanCamera::ray)
      .Method("SetCameraPosition", &PanCamera::SetCameraPosition, {"vPos"});

  // The property dist has a getter only, so scripts can read it but not assign it.
  r.Class<CameraZone>("CameraZone")
      .Base<Behaviour>()
      .Field("Zone", &CameraZone::Zone)
      .Field("Enabled", &CameraZone::Enabled)
      .Field("Reset", &CameraZone::Reset)
      .Property("dist", [](const CameraZone& z) { return z.dist; })
      .Property("camera", CamRefGetter(&CameraZone::camera), CamRefSetter(&CameraZone::camera));

  // Ref members go through the getter and setter helpers as properties, while plain values are
  // bound directly as fields.
  r.Class<FloowCamera>("FloowCamera")
      .Base<Behaviour>()
      .Property("playerTransform", CamRefGetter(&FloowCamera::playerTransform), CamRefSetter(&FloowCamera::playerTransform));

  r.Class<CamTool>("CamTool")
      .Base<Behaviour>()
      .Field("dis", &CamTool::dis)
      .Field("rota", &CamTool::rota)
      .Property("target", CamRefGetter(&CamTool::target), CamRefSetter(&CamTool::target));

  r.Class<CamTest>("CamTest")
      .Base<Behaviour>()
      .Method("SetCameraPosParam", &CamTest::SetCameraPosParam, {"d", "h"})
      .Field("_distance", &CamTest::_distance)
      .Field("_height", &CamTest::_height)
      .Event("onDrawGizmos", &CamTest::onDrawGizmos);

  r.Class<CameraDepth>("CameraDepth").Base<Behaviour>();
  r.Class<UIDepth>("UIDepth").Base<Behaviour>().Field("order", &UIDepth::order);

  r.Class<Billboard3DUI>("Billboard3DUI")
      .Base<Behaviour>()
      .Field("X", &Billboard3DUI::X)
      .Field("Y", &Billboard3DUI::Y)
      .Method("Tween", &Billboard3DUI::Tween, {"a", "y0", "b", "y1", "t"})
      // Kept for scripts that call it; it has no effect.
      .Method("TweenY", [](Billboard3DUI&, lua_State*) {});

  // Building on Billboard3DUI makes its X, Y and Tween available here too. TransRoot is bound to a
  // getter and setter, so an assignment from a script runs SetTransRoot.
  r.Class<Billboard3DUIFollow>("Billboard3DUIFollow")
      .Base<Billboard3DUI>()
      .Field("followSpeed", &Billboard3DUIFollow::followSpeed)
      .Method("SetRoot", &Billboard3DUIFollow::SetRoot, {"root"})
      .Property("TransRoot", &Billboard3DUIFollow::TransRoot, &Billboard3DUIFollow::SetTransRoot);

  // On is 0 and Off is 1, so a script passing plain numbers must use 0 to show the hand.
  r.Enum<TouchMode>("TouchMode").Value("On", TouchMode::On).Value("Off", TouchMode::Off);

  // The argument of SetTouchActive is a TouchMode in spite of its script name: 1 means Off and
  // hides the hand. Assigning touchMode writes the field without going through that method. The
  // smoothing state, hand pose and rays are not bound here.
  r.Class<TouchHand>("TouchHand")
      .Base<Behaviour>()
      .Method("SetTouchActive", &TouchHand::SetTouchActive, {"off"})
      .Property("handPrefab", CamRefGetter(&TouchHand::handPrefab), CamRefSetter(&TouchHand::handPrefab))
      .Field("touchMode", &TouchHand::touchMode)
      .Field("defaultDistance", &TouchHand::defaultDistance)
      .Field("rayDeltaDistance", &TouchHand::rayDeltaDistance)
      .Field("smoothTime", &TouchHand::smoothTime)
      .Property("mainCamera", [](const TouchHand& t) { return CameraToScript(t.mainCamera); },
                [](TouchHand& t, engine::Component* c) { t.mainCamera = CameraFromScript(c, "mainCamera"); })
      .Field("dogLayer", &TouchHand::dogLayer);
}

// Referenced by RegisterCamerasComponents so the registration above is linked.
void LinkCamerasLuaBindings() { (void)&LuaBind_Cameras; }
