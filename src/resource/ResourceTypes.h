// Types shared by the resource facade and its loaders: priorities, configs, callback types.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/core/object.h"
#include "engine/scene/scene_loading.h"

namespace com::corvel::plugin::res {

enum ResourcePriority : int {
  ResourcePriority_Min = -2,
  ResourcePriority_Async = -1,
  ResourcePriority_Def = 0,
  ResourcePriority_Self = 1,
  ResourcePriority_Max = 2,
};

struct ResDefine {
  static constexpr std::string_view LOG_TAG = "ResMgr";
  static constexpr int ForceDefaultLoadCount = 20;
  static constexpr int FrameSceneLoadCount = 1;
  static constexpr int FrameScenePvwLoadCount = 1;
};

// What one request asks for.
class IResConfig {
 public:
  virtual ~IResConfig() = default;
  std::string AssetPath;
  const engine::AssetType* LoadType = DefaultLoadType();

  // The engine's base object type: any asset at the path matches.
  static const engine::AssetType* DefaultLoadType() { return &engine::AssetType::Object(); }
};

class BundleResConfig : public IResConfig {
 public:
  // The asset's bundle first, then every bundle it depends on. Empty means missing.
  std::vector<std::string> BundleNameArray;
};

class EditorResConfig : public IResConfig {};

using ResConfigPtr = std::shared_ptr<IResConfig>;
using ResConfigArray = std::vector<ResConfigPtr>;

// A config of the wrong class handed to a loader.
class ResConfigTypeError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

template <class T>
std::shared_ptr<T> RequireConfig(const ResConfigPtr& rc) {
  auto typed = std::dynamic_pointer_cast<T>(rc);
  if (!typed) throw ResConfigTypeError(rc ? "the config of '" + rc->AssetPath + "' is of the wrong class" : "a null config");
  return typed;
}

using ObjectArray = std::vector<engine::ObjectPtr>;

enum class LoadSceneState { Error = 0, Progress = 1, Finished = 2 };
using LoadSceneMode = engine::LoadSceneMode;

using DelegateResourceCallBack = std::function<void(int index, const engine::ObjectPtr& obj)>;
using DelegateResourceArrayCallBack = std::function<void(int index, const ObjectArray& objArray)>;
using DelegateSceneLoadedCallback =
    std::function<void(const std::string& sceneName, LoadSceneState state, float progress, int errorCode)>;

inline bool IsLive(const engine::ObjectPtr& o) { return o && !o->IsDestroyed(); }

}  // namespace com::corvel::plugin::res
