/*
 * Describes the camera scripts to the component registry under their scene names, with the fields
 * a scene can set. Plain members go through the typed builder, while component references and the
 * checked touch mode are appended as FieldInfo entries through the pointer AddCameraScript hands
 * back. Render and physics types are registered before the scripts, and the Lua bindings are
 * linked last.
 */
#include "visuals/cameras/CamerasComponents.h"

#include <stdexcept>
#include <string>

#include "engine/core/component_fields.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "visuals/cameras/Billboard3DUI.h"
#include "visuals/cameras/CameraZone.h"
#include "visuals/cameras/DepthSettings.h"
#include "visuals/cameras/FollowCameras.h"
#include "visuals/cameras/PanCamera.h"
#include "visuals/cameras/TouchHand.h"

// Declared outside the unnamed namespace below, where the same line would name a different
// function local to this source file.
void LinkCamerasLuaBindings();

namespace {

using engine::Component;
using engine::ComponentTypeBuilder;
using engine::FieldInfo;
using engine::Ref;
using engine::SceneObject;
using nlohmann::json;

// Built by hand because the enum travels through JSON as an int and needs a range check. The casts
// rely on the entry being added to TouchHand's own type and no other.
FieldInfo TouchHandModeField() {
  FieldInfo f;
  f.name = "touchMode";
  f.typeName = "int";
  f.set = [](Component& c, const json& j) {
    const int v = j.get<int>();
    // Checked before the assignment, so a value such as 2 throws and the component keeps its old
    // mode.
    if (v != 0 && v != 1) throw std::runtime_error("touchMode must be 0 (On) or 1 (Off)");
    static_cast<TouchHand&>(c).touchMode = static_cast<TouchMode>(v);
  };
  f.get = [](const Component& c, json& j) { j = static_cast<int>(static_cast<const TouchHand&>(c).touchMode); };
  return f;
}

// Registers a script with Behaviour as its base. The optional info receives the address of the
// type entry, for fields the builder calls here do not cover.
template <class T>
ComponentTypeBuilder<T> AddCameraScript(const char* name, engine::ComponentTypeInfo** info = nullptr) {
  auto& i = engine::AddComponentType<T>(name, "Behaviour");
  if (info) *info = &i;
  return ComponentTypeBuilder<T>(i);
}

// Shared by the label and its follower, so the inherited tween members carry the same field names
// in both.
template <class T>
void BillboardLabelFields(ComponentTypeBuilder<T> b) {
  // The members are Billboard3DUI's; naming their type lets them convert to T's.
  b.template Field<float>("X", &T::X)
      .template Field<float>("Y", &T::Y)
      .template Field<float>("tweenTime", &T::tweenTime)
      .template Field<float>("tweenElapse", &T::tweenElapse)
      .template Field<engine::Vector2>("tweenPos0", &T::tweenPos0)
      .template Field<engine::Vector2>("tweenPos1", &T::tweenPos1);
}

}  // namespace

void RegisterCamerasComponents() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a call made from within the registration returns at once.
  done = true;
  engine::RegisterRenderComponents();
  engine::RegisterPhysicsComponents();
  // Points at the type last registered with &info, so each push_back has to come before the next
  // such call moves it on.
  engine::ComponentTypeInfo* info = nullptr;

  AddCameraScript<PanCamera>("PanCamera", &info)
      .Field("DragCheckMin", &PanCamera::DragCheckMin)
      .Field("canMove", &PanCamera::canMove);
  // May be left empty in a scene: Awake then takes the camera on the same object.
  info->fields.push_back(engine::fields::ComponentRefField("m_cam", &PanCamera::m_cam, "Camera"));

  // dist is left out because Update recalculates it from the screen size.
  AddCameraScript<CameraZone>("CameraZone", &info)
      .Field("Zone", &CameraZone::Zone)
      .Field("Enabled", &CameraZone::Enabled)
      .Field("Reset", &CameraZone::Reset);
  info->fields.push_back(engine::fields::ComponentRefField("camera", &CameraZone::camera, "Transform"));

  // offset is not a field, since it is measured from the positions of the camera and player.
  AddCameraScript<FloowCamera>("FloowCamera", &info);
  info->fields.push_back(engine::fields::ComponentRefField("playerTransform", &FloowCamera::playerTransform, "Transform"));

  AddCameraScript<CamTool>("CamTool", &info).Field("dis", &CamTool::dis).Field("rota", &CamTool::rota);
  info->fields.push_back(engine::fields::ComponentRefField("target", &CamTool::target, "Transform"));

  // Neither this script nor the two after it pass &info, as they append no further fields.
  AddCameraScript<CamTest>("CamTest").Field("_distance", &CamTest::_distance).Field("_height", &CamTest::_height);
  AddCameraScript<CameraDepth>("CameraDepth");
  AddCameraScript<UIDepth>("UIDepth").Field("order", &UIDepth::order);

  BillboardLabelFields(AddCameraScript<Billboard3DUI>("Billboard3DUI"));
  auto follow = AddCameraScript<Billboard3DUIFollow>("Billboard3DUIFollow", &info);
  BillboardLabelFields(follow);
  // The root is no scene field; until SetRoot or SetTransRoot supplies one, the follower stays
  // where it is.
  follow.Field("followSpeed", &Billboard3DUIFollow::followSpeed);

  AddCameraScript<TouchHand>("TouchHand", &info)
      .Field("handPrefab", &TouchHand::handPrefab)
      .Field("defaultDistance", &TouchHand::defaultDistance)
      .Field("rayDeltaDistance", &TouchHand::rayDeltaDistance)
      .Field("smoothTime", &TouchHand::smoothTime)
      .Field("dogLayer", &TouchHand::dogLayer);
  info->fields.push_back(TouchHandModeField());
  info->fields.push_back(engine::fields::ComponentRefField("mainCamera", &TouchHand::mainCamera, "Camera"));

  LinkCamerasLuaBindings();
}
