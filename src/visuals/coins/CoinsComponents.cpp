/*
 * Describes CoinsAnimationManager to the component registry, so that its fields can be set from
 * JSON and written back. Plain numbers are bound by member pointer, while the template list and
 * the curve have their own set and get functions, which convert whole arrays. The registration
 * function adds all of these to one type entry and then links the script bindings.
 */
#include "visuals/coins/CoinsComponents.h"

#include <stdexcept>
#include <string>

#include "engine/core/component_fields.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/graphic.h"
#include "visuals/coins/CoinsAnimationManager.h"

void LinkCoinsLuaBindings();

namespace {

using engine::Component;
using engine::FieldInfo;
using nlohmann::json;

// The cast is unchecked: these helpers may only be used in field functions attached to the
// CoinsAnimationManager type.
CoinsAnimationManager& CoinsOf(Component& c) { return static_cast<CoinsAnimationManager&>(c); }
const CoinsAnimationManager& CoinsOf(const Component& c) { return static_cast<const CoinsAnimationManager&>(c); }

// Each template is a prefab asset path ("Assets/Coin.prefab") or a scene object {"ref": path}.
FieldInfo CoinTemplatesField() {
  FieldInfo f;
  f.name = "mCoinPrefab";
  f.typeName = "value";
  // Each JSON item yields one entry, nulls included, because the position is the coin type. With
  // ["Assets/Coin.prefab", null], type 0 is usable and type 1 makes BeginAnimation throw. The list
  // is built aside, so a missing prefab throws before the component's old list is touched.
  f.set = [](Component& c, const json& j) {
    std::vector<engine::ObjectPtr> list;
    for (const auto& item : j) {
      if (item.is_null()) {
        list.push_back(nullptr);
      } else if (item.is_string()) {
        const std::string path = item.get<std::string>();
        auto prefab = engine::LoadUiAsset(path, "Prefab");
        if (!prefab) throw std::runtime_error("mCoinPrefab: no prefab '" + path + "'");
        list.push_back(std::move(prefab));
      } else {
        engine::Ref<engine::SceneObject> o;
        engine::fields::Read(item, o);
        list.push_back(o.lock());
      }
    }
    CoinsOf(c).mCoinPrefab = std::move(list);
  };
  f.get = [](const Component& c, json& j) {
    j = json::array();
    for (const auto& t : CoinsOf(c).mCoinPrefab) {
      // Live scene objects are written as references and other live templates by name. Null or
      // destroyed ones become null instead of being skipped, which keeps the later types at their
      // index.
      if (auto* o = dynamic_cast<engine::SceneObject*>(t.get()); o && !o->IsDestroyed()) {
        json r;
        engine::fields::Write(r, engine::Ref<engine::SceneObject>(o));
        j.push_back(r);
      } else {
        j.push_back(t && !t->IsDestroyed() ? json(t->Name()) : json(nullptr));
      }
    }
  };
  return f;
}

// Keys as [time, value] pairs.
FieldInfo CoinCurveField() {
  FieldInfo f;
  f.name = "mMoveSpeedCurve";
  f.typeName = "value";
  f.set = [](Component& c, const json& j) {
    std::vector<engine::Vector2> keys;
    // Anything but an array leaves the curve empty. A key [0, 1] is stored as x = 0 (time) and y =
    // 1 (value).
    if (j.is_array())
      for (const auto& k : j) {
        engine::Vector2 v;
        engine::fields::Read(k, v);
        keys.push_back(v);
      }
    CoinsOf(c).mMoveSpeedCurve = std::move(keys);
  };
  f.get = [](const Component& c, json& j) {
    j = json::array();
    for (const auto& k : CoinsOf(c).mMoveSpeedCurve) j.push_back({k.x, k.y});
  };
  return f;
}

}  // namespace

void RegisterCoinsComponents() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a nested call returns at once instead of adding the type twice.
  done = true;
  engine::RegisterRenderComponents();
  auto& info = engine::AddComponentType<CoinsAnimationManager>("CoinsAnimationManager", "Behaviour");
  engine::ComponentTypeBuilder<CoinsAnimationManager>(info)
      .Field("mRate", &CoinsAnimationManager::mRate)
      .Field("mMoveSpeed", &CoinsAnimationManager::mMoveSpeed)
      .Field("mRotateSpeed", &CoinsAnimationManager::mRotateSpeed);
  // These three need more than a member pointer, so they are appended to the same field list that
  // the builder fills.
  info.fields.push_back(CoinTemplatesField());
  info.fields.push_back(CoinCurveField());
  info.fields.push_back(engine::fields::ComponentRefField("uiCameras", &CoinsAnimationManager::uiCameras, "Camera"));
  LinkCoinsLuaBindings();
}
