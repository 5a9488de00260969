// The resource manager the host and the scripts use: starts resource management on its first
// frame, ticks the resource facade every frame and offers a small asynchronous load API whose
// results go to a callback given with the request or to one script function with event codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "resource/ResourceManager.h"
#include "resource/ResourceTypes.h"
#include "resource/host/AssetBundlerLoader.h"
#include "resource/host/LoadType.h"
#include "shell/Base.h"
#include "update/UpdateMain.h"

namespace LuaFramework {

class ResourceManager : public Manager, public IResourceHost, public BundleSolutionSDK::IResourceCleaner {
 public:
  using ObjectArray = com::corvel::plugin::res::ObjectArray;
  // The third argument of the script function: absent (not passed), a single result (null is
  // "nothing") or an array result.
  using LoadResult = std::variant<std::monostate, engine::ObjectPtr, ObjectArray>;
  // The script function: the event code, the request's idIndex (absent for the memory codes)
  // and what was delivered. The Lua binding pushes only the arguments that are present.
  using DelegateLoadResourceAsync = std::function<void(int code, std::optional<int> idIndex, const LoadResult& result)>;
  // A load's result handed to the callback form of LoadAsset: always one element.
  using DelegateLoadAsset = std::function<void(const ObjectArray& objs)>;

  std::string_view TypeName() const override { return "ResourceManager"; }

  DelegateLoadResourceAsync LoadResourceAsyncCallBack;
  std::function<void()> ResourceInitialedFinbished;
  std::shared_ptr<corvel::vexo::sdk::AssetBundlerLoader> mAssetBundleLoader;
  bool isInitialed = false;
  double lastTime = 0;  // ms since 1970-01-01 at the previous frame
  static constexpr bool preLoadAssets = true;
  static bool useBundle() { return true; }
  static void set_useBundle(bool) {}

  // Wall-clock milliseconds since 1970-01-01; the system clock unless a test sets it.
  static inline std::function<double()> WallClockMs;

  void Awake() override;
  void Update() override;

  // IResourceHost.
  void Initialize(std::function<void()> initOK) override;
  void LoadAssetAsync(const std::string& path, std::function<void(std::shared_ptr<engine::Object>)> done) override;

  // A null loadType means the config's default type. Always returns 0.
  int LoadAsset(const std::string& abName, DelegateLoadAsset func, const engine::AssetType* loadType, int priority);
  void LoadAsset(int idIndex, const std::string& abName, const engine::AssetType* loadType);
  void LoadAsset(int idIndex, const std::vector<std::string>& abName, const engine::AssetType* loadType);
  void LoadSceneAsync(const std::string& resPath, int idIndex, com::corvel::plugin::res::LoadSceneMode mode);
  bool Exists(const std::string& path);
  void MemClean() override;
  void ForceMemClean() override;
  void ForceAsyncEnd() override;
  void MemCleanUp() override;

  // The providers installed into the facade.
  static std::string IdToPath(int resID);
  static std::optional<std::vector<std::string>> IdToPathArray(const std::vector<int>& resIDArray);
  static com::corvel::plugin::res::ResConfigPtr GetResConfig(corvel::vexo::sdk::AssetBundlerLoader& opener,
                                                            const std::string& path);
  // One config per path, in order; nothing when any path is unknown (the request is refused).
  static std::optional<com::corvel::plugin::res::ResConfigArray> GetResConfigArray(
      corvel::vexo::sdk::AssetBundlerLoader& opener, const std::vector<std::string>& paths);

 private:
  void SetUp();
  void CallLoadFunction(int code, std::optional<int> idIndex, const LoadResult& result = std::monostate{});
  bool started_ = false;  // the facade was started by the set-up
};

// Registers the component under "ResourceManager", the type the start-up attaches; idempotent.
void RegisterResourceHostComponents();

}  // namespace LuaFramework
