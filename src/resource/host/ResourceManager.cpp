/*
 * Connects the host and the scripts to the resource facade. The first Update builds the bundle
 * opener, installs the path providers into the facade, starts it and then runs the callback stored
 * by Initialize; later frames only pass the elapsed time on. Load requests go to the facade, which
 * returns an index that is negative on refusal, and the result travels back through a callback
 * registered under that index. Results for requests with an idIndex, and the memory events, reach
 * the one script function through CallLoadFunction.
 */
#include "resource/host/ResourceManager.h"

#include <chrono>
#include <utility>

#include "engine/core/component_fields.h"
#include "util/log/LogSystem.h"

namespace LuaFramework {

namespace res = com::corvel::plugin::res;
using com::Log::plugin::log::LogSystem;
using ResFacade = res::ResourceManager;

namespace {
// Counting in microseconds keeps the fraction of a millisecond: 1234567 microseconds become
// 1234.567.
double SystemMs() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}
}  // namespace

void ResourceManager::Awake() { sceneObject()->DontDestroyOnLoad(); }

// Before set-up the callback is only stored, in a single slot, so a second early call replaces the
// first. Once isInitialed is true it runs at once, inside this call.
void ResourceManager::Initialize(std::function<void()> initOK) {
  if (isInitialed) {
    if (initOK) initOK();
    return;
  }
  ResourceInitialedFinbished = std::move(initOK);
}

void ResourceManager::SetUp() {
  // Set before the work starts, so a set-up that throws is not tried again on the next frame.
  // started_ is the flag that tells whether it succeeded.
  isInitialed = true;
  try {
    mAssetBundleLoader = std::make_shared<corvel::vexo::sdk::AssetBundlerLoader>(
        std::make_shared<corvel::vexo::sdk::FileManager>());
    ResFacade::m_AssetBundleLoader = mAssetBundleLoader;
    ResFacade& facade = ResFacade::Singleton();
    // The providers hold the opener, not this component: the facade outlives scene objects.
    std::shared_ptr<corvel::vexo::sdk::AssetBundlerLoader> opener = mAssetBundleLoader;
    facade.IdToPath = &ResourceManager::IdToPath;
    facade.IdToPathArray = &ResourceManager::IdToPathArray;
    facade.GetResConfig = [opener](const std::string& path) { return GetResConfig(*opener, path); };
    facade.GetResConfigArray = [opener](const std::vector<std::string>& paths) { return GetResConfigArray(*opener, paths); };
    facade.Init(true);
    started_ = true;
  } catch (const std::exception& e) {
    // Without a file manager nothing can be loaded; the boot stays at the resource step.
    LogSystem::ErrorT(res::ResDefine::LOG_TAG, "ResourceManager: resource management could not start: {0}", e.what());
    return;
  }
  // The slot is emptied before the call, so the callback runs once and is released afterwards.
  if (auto ready = std::exchange(ResourceInitialedFinbished, nullptr)) ready();
}

void ResourceManager::Update() {
  if (!isInitialed) SetUp();
  double now = WallClockMs ? WallClockMs() : SystemMs();
  // lastTime starts at 0, so the first delta is the whole time since 1970. With a clock of
  // 1700000000000 ms the cast below keeps the low 32 bits, 3487918080. Later deltas lose their
  // fraction: 16.7 becomes 16.
  double delta = now - lastTime;
  lastTime = now;
  if (!started_) return;
  // Through int64 so that a huge first delta wraps instead of being undefined.
  ResFacade::Singleton().Tick(static_cast<uint32_t>(static_cast<int64_t>(delta)));
}

// Numeric ids are not mapped to anything here: an id gives an empty path and an id array gives no
// paths.
std::string ResourceManager::IdToPath(int) { return {}; }
std::optional<std::vector<std::string>> ResourceManager::IdToPathArray(const std::vector<int>&) { return std::nullopt; }

// The asset's own bundle comes first in the list and its dependencies follow in the order the
// opener gives them. An asset in "ui" that needs "shared" and "fonts" yields ui, shared, fonts. An
// unknown path gives null.
res::ResConfigPtr ResourceManager::GetResConfig(corvel::vexo::sdk::AssetBundlerLoader& opener, const std::string& path) {
  auto bundleName = opener.GetBundleName(path);
  if (!bundleName) return nullptr;
  auto rc = std::make_shared<res::BundleResConfig>();
  rc->AssetPath = path;
  rc->BundleNameArray.push_back(*bundleName);
  for (auto& dep : opener.GetBundleDependencies(*bundleName)) rc->BundleNameArray.push_back(std::move(dep));
  return rc;
}

std::optional<res::ResConfigArray> ResourceManager::GetResConfigArray(corvel::vexo::sdk::AssetBundlerLoader& opener,
                                                                      const std::vector<std::string>& paths) {
  res::ResConfigArray out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    auto rc = GetResConfig(opener, path);
    // One unknown path drops the configs gathered so far. An empty list of paths still succeeds,
    // with an empty array.
    if (!rc) return std::nullopt;
    out.push_back(std::move(rc));
  }
  return out;
}

// Without a script function the event is dropped, not kept for later.
void ResourceManager::CallLoadFunction(int code, std::optional<int> idIndex, const LoadResult& result) {
  if (LoadResourceAsyncCallBack) LoadResourceAsyncCallBack(code, idIndex, result);
}

// On refusal func runs before this method returns, with one null element; the caller must be ready
// for that. The return value says nothing about the outcome.
int ResourceManager::LoadAsset(const std::string& abName, DelegateLoadAsset func, const engine::AssetType* loadType,
                               int priority) {
  ResFacade& facade = ResFacade::Singleton();
  int index = loadType ? facade.LoadResourceAsync(abName, loadType, priority) : facade.LoadResourceAsync(abName, priority);
  if (index < 0) {
    if (func) func(ObjectArray{nullptr});
    return 0;
  }
  facade.RegisterCallBack(index, [func = std::move(func)](int, const engine::ObjectPtr& obj) {
    // An object that is no longer live by the time of delivery is handed over as null, so the
    // receiver has only null to test for.
    if (func) func(ObjectArray{res::IsLive(obj) ? obj : nullptr});
  });
  return 0;
}

void ResourceManager::LoadAsset(int idIndex, const std::string& abName, const engine::AssetType* loadType) {
  ResFacade& facade = ResFacade::Singleton();
  int index = loadType ? facade.LoadResourceAsync(abName, loadType, 0) : facade.LoadResourceAsync(abName, 0);
  if (index < 0) {
    CallLoadFunction(LoadType::LoadResourceAsync, idIndex, engine::ObjectPtr());
    return;
  }
  // The callback holds a Ref instead of a bare pointer because the component may be gone when the
  // result arrives; get() is then null and the result is dropped.
  engine::Ref<ResourceManager> self(this);
  facade.RegisterCallBack(index, [self, idIndex](int, const engine::ObjectPtr& obj) {
    if (auto* me = self.get()) me->CallLoadFunction(LoadType::LoadResourceAsync, idIndex, obj);
  });
}

// Reports under the same code as a single load, LoadResourceAsync, so the script tells them apart
// by idIndex or by the shape of the result. A refusal carries no result at all, while the single
// form delivers a null object.
void ResourceManager::LoadAsset(int idIndex, const std::vector<std::string>& abName, const engine::AssetType* loadType) {
  ResFacade& facade = ResFacade::Singleton();
  int index = loadType ? facade.LoadResourceAsync(abName, loadType, 0) : facade.LoadResourceAsync(abName, 0);
  if (index < 0) {
    CallLoadFunction(LoadType::LoadResourceAsync, idIndex);
    return;
  }
  engine::Ref<ResourceManager> self(this);
  facade.RegisterArrayCallBack(index, [self, idIndex](int, const ObjectArray& objs) {
    if (auto* me = self.get()) me->CallLoadFunction(LoadType::LoadResourceAsync, idIndex, objs);
  });
}

void ResourceManager::LoadSceneAsync(const std::string& resPath, int idIndex, res::LoadSceneMode mode) {
  ResFacade& facade = ResFacade::Singleton();
  facade.LoadSceneAsync(resPath, mode);
  engine::Ref<ResourceManager> self(this);
  facade.RegisterSceneLoadedCallBack([self, idIndex](const std::string&, res::LoadSceneState state, float, int) {
    // Progress states are skipped; the script hears once the state is Finished, and gets the
    // idIndex without a result.
    if (state != res::LoadSceneState::Finished) return;
    if (auto* me = self.get()) me->CallLoadFunction(LoadType::LoadResourceSceneAsync, idIndex);
  });
}

// True when the database assigns the path to a bundle; the bundle file itself is not checked.
// Before set-up there is no opener and the answer is false.
bool ResourceManager::Exists(const std::string& path) {
  return mAssetBundleLoader && mAssetBundleLoader->GetBundleName(path).has_value();
}

// This and the next two only send a code to the script function. MemCleanUp is the one that acts
// on the facade directly.
void ResourceManager::MemClean() { CallLoadFunction(LoadType::MemClean, std::nullopt); }
void ResourceManager::ForceMemClean() { CallLoadFunction(LoadType::ForceMemClean, std::nullopt); }
void ResourceManager::ForceAsyncEnd() { CallLoadFunction(LoadType::ForceAsyncEnd, std::nullopt); }
void ResourceManager::MemCleanUp() { ResFacade::Singleton().ForceMemClean(); }

void ResourceManager::LoadAssetAsync(const std::string& path, std::function<void(std::shared_ptr<engine::Object>)> done) {
  LoadAsset(
      path,
      [done = std::move(done)](const ObjectArray& objs) {
        // The callback form delivers a one-element array, which is unpacked here into the single
        // object the host expects.
        if (done) done(objs.empty() ? nullptr : objs.front());
      },
      nullptr, 0);
}

void RegisterResourceHostComponents() {
  // The type is compared as well as the name, so another class registered as "ResourceManager"
  // does not pass for this one.
  if (engine::ComponentRegistry::Instance().Find("ResourceManager") &&
      engine::ComponentRegistry::Instance().Find("ResourceManager")->type == typeid(ResourceManager))
    return;
  engine::RegisterComponent<ResourceManager>("ResourceManager", "Manager");
}

}  // namespace LuaFramework
