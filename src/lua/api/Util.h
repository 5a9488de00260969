// The script utility class: content paths, files, hashing, conversions, the scene tree, screen
// shake, network facts, the build configuration, logging and calls by name.
#pragma once

#include <any>
#include <cstdint>
#include <span>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/lua/function.h"
#include "engine/lua/state.h"
#include "engine/tween/tween.h"
#include "shell/Facade.h"
#include "engine/ui/controls.h"
#include "update/VersionCheck.h"

class IniEnumData;

namespace engine {
class Animator;
class Rigidbody;
class Texture2D;
}

namespace LuaFramework {

// A value of the build configuration: a JSON value, or absent.
using BuildConfigMap = std::map<std::string, nlohmann::json>;

// What Util remembers of the Lua manager between calls by name.
struct UtilLuaCache {
  uint64_t generation = ~uint64_t{0};
  std::weak_ptr<engine::Object> alive;
  engine::Object* manager = nullptr;
  const std::unique_ptr<engine::lua::State>* state = nullptr;  // the manager's own slot
};

class Util {
 public:
  // The content version state the update flow sets ("Initialzie", "UpdateNow", "Common").
  static inline std::string& appVersionState = BundleSolutionSDK::AppVersionState::appVersionState;
  static inline std::string appVersion;

  // Paths (all end in "/").
  static std::string DataPath();
  static std::string persistentDataPath();
  static std::string AppContentPath();
  static std::string AppContentUrl();
  static std::string GetRelativePath();
  static bool IsLoadStreamingAssets() { return true; }
  static bool CheckEnvironment() { return true; }
  static int CheckRuntimeFile();
  // Forgets the cached paths (a new platform profile).
  static void ResetCaches();

  // Files.
  static std::string GetFileText(const std::string& path);
  static void createFile(const std::string& path, const std::string& name, std::span<const uint8_t> bytes);
  static void deleteFile(const std::string& path, const std::string& name);
  static std::vector<uint8_t> loadFile(const std::string& path, const std::string& name, bool printerr);
  static std::string bytesToString(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
  static std::string SaveTexture2D(const engine::Texture2D& texture, const std::string& path, const std::string& fileName);

  // Hashing.
  static std::string md5(std::string_view text);
  static std::string md5file(const std::string& file);

  // Numbers, text, time.
  static int32_t Int(std::string_view text);
  static int32_t Int(double value);
  static int64_t Long(std::string_view text);
  static int64_t Long(double value);
  static float Float(std::string_view text);
  static float Float(double value);
  static int Random(int min, int max);
  static float Random(float min, float max);
  static std::string Uid(const std::string& uid);
  static int64_t GetTime();
  static std::string TransUnit(int64_t value, int showCount = 0);
  static void TextRollAnim(const std::shared_ptr<engine::tween::Sequence>& sequence, engine::Text* label, bool vibrate,
                           float oldNum, float newNum, float rollTime);

  // Scene tree.
  static engine::SceneObject* Child(engine::Transform* node, const std::string& subnode);
  static engine::Transform* Child(engine::Transform* node, const std::string& subnode, bool includeInactive);
  static std::vector<engine::Transform*> ChildByType(engine::Transform* node, const std::string& typeName, bool includeInactive);
  static engine::SceneObject* Peer(engine::Transform* node, const std::string& subnode);
  static void ClearChild(engine::Transform* node);
  static void CreateChild(engine::Transform* parent, engine::SceneObject* son, int num);
  static void SetLayer(engine::Transform* node, const std::string& layerName);
  static void SetLayer(engine::Transform* node, int layer);
  static void SetChildLayer(engine::Transform* node, int layer) { SetLayer(node, layer); }
  static void ExecutePointerClick(engine::SceneObject* obj);
  // Rebinds every skinned renderer below partTran (inactive ones too) to the bones of the same
  // names under rootTran. A bone with no namesake there is kept, with a warning.
  static void ChangeBone2Root(engine::Transform* partTran, engine::Transform* rootTran);
  // Whether any UI raycaster hits something at the screen position (pixels from the lower left).
  static bool IsOverUI(engine::Vector2 position);

  // Geometry, input, effects.
  static engine::Vector3 GetLookAtEuler(engine::Transform* node, engine::Vector3 targetPoint);
  static engine::Quaternion GetQuaternionLookAtEuler(engine::Transform* node, engine::Vector3 targetPoint);
  static void SetImageAlpha(engine::Image* image, float a);
  // Layer 0's current state: whether it is animName, and its normalised time; (false, 0) without an animator.
  static std::tuple<bool, float> GetAnimatorStateInfoParams(engine::Animator* animator, const std::string& animName);
  // Seconds of the first clip of that name in the animator's controller; 0 when anything is missing.
  static float GetClipAnimalLength(engine::Animator* animator, const std::string& clip);
  // Layer 0's current state length times its normalised time; 0 without an animator.
  static float GetAnimatorSurplusLength(engine::Animator* animator);
  // Freezes position on Y and every rotation (constraints 116).
  static void SetCollRigidBody(engine::Rigidbody* body);
  static float GetTouchPressure();
  static void ShakeSccreen(engine::Transform* camera);

  // Network.
  static bool NetAvailable();
  static bool IsWifi();
  static std::string ParseIP(const std::string& ip);

  // Build configuration.
  static std::optional<BuildConfigMap> ConvertToBuildConfigMap(std::string_view text);
  static void LoadBuildConfig(const std::string& configPath, std::function<void(std::optional<BuildConfigMap>)> callback);
  // The string value of key, or nullopt when the map is missing, the key is absent or not a string.
  static std::optional<std::string> GetStringInBuildConfig(const std::optional<BuildConfigMap>& map, const std::string& key);

  // Logging through the level gate.
  static void Log(std::string_view str);
  static void LogWarning(std::string_view str);
  static void LogError(std::string_view str);
  template <class... A>
  static void LogFormat(std::string_view format, A&&... args);
  template <class... A>
  static void LogErrorFormat(std::string_view format, A&&... args);

  // Calls by name and memory.
  // Calls the Lua function module.func with args: all its results, or nothing when there is no
  // Lua manager or no such function. Lua errors reach the caller as exceptions.
  static std::optional<std::vector<engine::lua::Value>> CallMethod(std::string_view module, std::string_view func,
                                                                   std::span<const engine::lua::Value> args = {});
  // The same with typed arguments and one typed result (R{} when nothing was called), for the
  // host's own per-frame calls: no result array is built.
  template <class R = void, class... A>
  static R CallMethodAs(std::string_view module, std::string_view func, A&&... args) {
    engine::lua::State* lua = LuaState();
    if (!lua) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R{};
    }
    return lua->CallMethod<R>(module, func, std::forward<A>(args)...);
  }
  // The open state of the registered Lua manager, or null. The manager is looked up again only
  // when the facade's managers change or it died.
  static engine::lua::State* LuaState() {
    UtilLuaCache& c = luaCache_;
    if (c.generation != Facade::ManagersGeneration() || c.alive.expired() || c.manager->IsDestroyed()) [[unlikely]]
      RefreshLuaCache();
    engine::lua::State* s = c.state ? c.state->get() : nullptr;
    return s && s->IsOpen() ? s : nullptr;
  }
  // The reflection form, for scripts: (target, name, flags, parameters) on L's stack, where target
  // is a host object or class, flags 4096 reads a property, 1024 a field and 256 calls a method
  // with the parameters (an array table). Pushes the value or result, nil on any failure (logged
  // as an error: message, class name and member name) or for other flags.
  static int CallMethod(lua_State* L);
  // A script value as the reflection form passes it on: plain values are normalised through their
  // text (a boolean stays one, a number that reads as a 32-bit integer becomes that integer, any
  // other number a 32-bit float); strings, tables, objects and functions pass unchanged.
  static engine::lua::Value NormaliseParameter(const engine::lua::Value& value);
  static void ClearMemory();

  // Platform.
  static void CallAndroidExe();
  static IniEnumData& getIniEnumData();

 private:
  static inline UtilLuaCache luaCache_;
  static void RefreshLuaCache();
};

}  // namespace LuaFramework

#include "util/format.h"

namespace LuaFramework {
template <class... A>
void Util::LogFormat(std::string_view format, A&&... args) {
  Log(util::Format(format, std::forward<A>(args)...));
}
template <class... A>
void Util::LogErrorFormat(std::string_view format, A&&... args) {
  LogError(util::Format(format, std::forward<A>(args)...));
}
}  // namespace LuaFramework
