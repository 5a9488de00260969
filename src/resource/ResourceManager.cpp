/*
 * Turns resource ids and paths into configs and passes them to the one active loader. An id
 * becomes a path through IdToPath, a path becomes a config through GetResConfig, and a request
 * without a config ends there with null or -1. Async calls return an index; the caller registers a
 * callback under it, and the loader's completion comes back through the Default methods, which run
 * that callback once and forget it. Init has to come before a call that reaches the loader, and
 * Tick drives the loader from then on.
 */
#include "resource/ResourceManager.h"

#include <stdexcept>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "resource/bundle/BundleResourceLoader.h"
#include "resource/editor/EditorResourceLoader.h"
#include "util/log/LogSystem.h"

namespace com::corvel::plugin::res {

using com::Log::plugin::log::LogSystem;

namespace {
// The instance sits in a unique_ptr inside a function, so it is built on first use and
// ResetForTests can drop it. A reference obtained from Singleton before such a reset must not be
// used afterwards.
std::unique_ptr<ResourceManager>& Instance() {
  static std::unique_ptr<ResourceManager> instance;
  return instance;
}
}  // namespace

ResourceManager& ResourceManager::Singleton() {
  auto& p = Instance();
  if (!p) p.reset(new ResourceManager());  // private constructor; owned by the unique_ptr
  return *p;
}

// Dropping the instance takes its loader, providers and registered callbacks along. The bundle
// opener and the overlay handler are static members and outlive the instance, so they are cleared
// by hand.
void ResourceManager::ResetForTests() {
  Instance().reset();
  m_AssetBundleLoader.reset();
  ShowDebugerHandler = nullptr;
}

// Single access point to the loader, so a call before Init throws std::logic_error instead of
// dereferencing null. Requests that resolve to no config return before they get here and do not
// throw.
loader::ResourceLoader& ResourceManager::Loader() {
  if (!m_ResourceLoader) throw std::logic_error("ResourceManager: Init has not been called");
  return *m_ResourceLoader;
}

void ResourceManager::Init(bool useBundle) {
  std::unique_ptr<loader::ResourceLoader> l;
  if (useBundle) l = std::make_unique<loader::bundle::BundleResourceLoader>();
  else l = std::make_unique<loader::editor::EditorResourceLoader>(loader::editor::EditorResourceLoader::DefaultSource);
  Init(std::move(l), useBundle);
}

// Takes ownership of the loader, which must not be null because its callbacks are assigned at
// once. A second Init destroys the previous loader but leaves the registered callbacks in place.
void ResourceManager::Init(std::unique_ptr<loader::ResourceLoader> resourceLoader, bool useBundle) {
  m_UseBundle = useBundle;
  m_ResourceLoader = std::move(resourceLoader);
  // The lambdas capture this, which holds because the facade owns the loader. All three are
  // installed before the loader's Init, so a completion reported from there already has a
  // receiver.
  m_ResourceLoader->ResourceCallBack = [this](int i, const engine::ObjectPtr& o) { DefaultResourceCallBack(i, o); };
  m_ResourceLoader->ResourceArrayCallBack = [this](int i, const ObjectArray& a) { DefaultResourceArrayCallBack(i, a); };
  m_ResourceLoader->SceneLoadedCallBack = [this](const std::string& n, LoadSceneState s, float p, int e) {
    DefaultSceneLoadedCallBack(n, s, p, e);
  };
  m_ResourceLoader->Init();
}

// Runs the loader at most once per engine frame: with frameCount at 10, the first call stores 10
// and ticks, and a second call in that frame returns. Exceptions, including the one for a missing
// Init, are logged and do not reach the caller.
void ResourceManager::Tick(uint32_t uDeltaTimeMS) {
  try {
    engine::Engine* e = engine::Engine::Current();
    // Without an engine the frame is one past the last, so it never equals renderedFrame and each
    // call ticks.
    int64_t frame = e ? e->time().frameCount : renderedFrame + 1;
    if (frame == renderedFrame) return;
    // Stored before the loader runs, so a tick that throws is not repeated in the same engine
    // frame, and a nested Tick from a callback returns at once.
    renderedFrame = frame;
    Loader().Tick(uDeltaTimeMS);
  } catch (const std::exception& ex) {
    // No stack traces in this runtime: the message ends with an empty trace line.
    LogSystem::ErrorT(ResDefine::LOG_TAG, std::string("ResourceManager:Tick,Error : ") + ex.what() + "\n");
  }
}

void ResourceManager::Release() { Loader().Release(); }

void ResourceManager::ShowDebuger(bool visible) {
  if (ShowDebugerHandler) ShowDebugerHandler(visible);
}

void ResourceManager::OnMemClean() {
  if (MemCleanCallBack) MemCleanCallBack();
}

void ResourceManager::ForceMemClean() { Loader().MemClean(); }
void ResourceManager::ForceAsyncEnd() { Loader().ForceAsyncEnd(); }

// Returns nullopt for a missing provider or for the provider's own null, and callers turn that
// into -1. An empty array is not an error here and goes on to the loader.
std::optional<ResConfigArray> ResourceManager::ConfigsFor(const std::vector<std::string>& paths) {
  if (!GetResConfigArray) return std::nullopt;
  return GetResConfigArray(paths);
}

// Unlike ConfigsFor, an empty result also counts as failure, so an id array that gives no paths
// ends in -1 and never reaches the config provider.
std::optional<std::vector<std::string>> ResourceManager::PathsFor(const std::vector<int>& ids) {
  if (!IdToPathArray) return std::nullopt;
  auto paths = IdToPathArray(ids);
  if (!paths || paths->empty()) return std::nullopt;
  return paths;
}

namespace {
// Null covers three cases alike: an empty path, no provider installed, and a path the provider
// does not know.
ResConfigPtr Resolve(const ResourceManager::DelegateGetResConfig& get, const std::string& path) {
  if (path.empty() || !get) return nullptr;
  return get(path);
}
// Without a provider the id becomes an empty path, which Resolve then answers with null. This is
// why the id overloads below need no checks of their own.
std::string PathOf(const ResourceManager::DelegateIdToPath& idToPath, int id) { return idToPath ? idToPath(id) : std::string(); }
}  // namespace

engine::ObjectPtr ResourceManager::LoadResource(int resID) { return LoadResource(PathOf(IdToPath, resID)); }
engine::ObjectPtr ResourceManager::LoadResource(const std::string& resPath) {
  auto rc = Resolve(GetResConfig, resPath);
  return rc ? Loader().LoadResource(rc) : nullptr;
}

engine::SceneObjectPtr ResourceManager::InstantiateGameObject(int resID, bool isActive) {
  return InstantiateGameObject(PathOf(IdToPath, resID), isActive);
}
engine::SceneObjectPtr ResourceManager::InstantiateGameObject(const std::string& resPath, bool isActive) {
  auto rc = Resolve(GetResConfig, resPath);
  return rc ? Loader().InstantiateGameObject(rc, isActive) : nullptr;
}

int ResourceManager::LoadResourceAsync(int resID, int priority) { return LoadResourceAsync(PathOf(IdToPath, resID), priority); }
// The result is the index to register a callback under, or -1 when the path has no config and
// nothing was queued.
int ResourceManager::LoadResourceAsync(const std::string& resPath, int priority) {
  auto rc = Resolve(GetResConfig, resPath);
  return rc ? Loader().LoadResourceAsync(rc, priority) : -1;
}
int ResourceManager::LoadResourceAsync(const std::string& resPath, const engine::AssetType* loadType, int priority) {
  auto rc = Resolve(GetResConfig, resPath);
  if (!rc) return -1;
  // The type is written into the config object that the provider returned, and a null loadType
  // sets the default one.
  rc->LoadType = loadType ? loadType : IResConfig::DefaultLoadType();
  return Loader().LoadResourceAsync(rc, priority);
}
int ResourceManager::LoadResourceAsync(const std::vector<int>& resIDArray, int priority) {
  auto paths = PathsFor(resIDArray);
  return paths ? LoadResourceAsync(*paths, priority) : -1;
}
int ResourceManager::LoadResourceAsync(const std::vector<std::string>& resPathArray, int priority) {
  auto rcs = ConfigsFor(resPathArray);
  return rcs ? Loader().LoadResourceAsync(*rcs, priority) : -1;
}
int ResourceManager::LoadResourceAsync(const std::vector<std::string>& resPathArray, const engine::AssetType* loadType,
                                       int priority) {
  auto rcs = ConfigsFor(resPathArray);
  if (!rcs) return -1;
  // Null elements are skipped here but stay in the array. The bundle loader refuses such an array
  // by throwing ResConfigTypeError from RequireConfig.
  for (auto& rc : *rcs)
    if (rc) rc->LoadType = loadType ? loadType : IResConfig::DefaultLoadType();
  return Loader().LoadResourceAsync(*rcs, priority);
}

int ResourceManager::InstantiateGameObjectAsync(int resID, bool isActive, int priority) {
  return InstantiateGameObjectAsync(PathOf(IdToPath, resID), isActive, priority);
}
int ResourceManager::InstantiateGameObjectAsync(const std::string& resPath, bool isActive, int priority) {
  auto rc = Resolve(GetResConfig, resPath);
  return rc ? Loader().InstantiateGameObjectAsync(rc, isActive, priority) : -1;
}
int ResourceManager::InstantiateGameObjectAsync(const std::vector<int>& resIDArray, bool isActive, int priority) {
  auto paths = PathsFor(resIDArray);
  return paths ? InstantiateGameObjectAsync(*paths, isActive, priority) : -1;
}
int ResourceManager::InstantiateGameObjectAsync(const std::vector<std::string>& resPathArray, bool isActive, int priority) {
  auto rcs = ConfigsFor(resPathArray);
  return rcs ? Loader().InstantiateGameObjectAsync(*rcs, isActive, priority) : -1;
}

void ResourceManager::LoadSceneAsync(int resID, LoadSceneMode mode) { LoadSceneAsync(PathOf(IdToPath, resID), mode); }
// A path without a config is dropped silently: no scene load starts and the scene callback is not
// told.
void ResourceManager::LoadSceneAsync(const std::string& resPath, LoadSceneMode mode) {
  if (auto rc = Resolve(GetResConfig, resPath)) Loader().LoadSceneAsync(rc, mode);
}

void ResourceManager::StopLoading(int index) { Loader().StopLoading(index); }
bool ResourceManager::LoadingQueueReplace(int priority, uint64_t srcIndex, uint64_t destIndex) {
  return Loader().LoadingQueueReplace(priority, srcIndex, destIndex);
}

void ResourceManager::DestroyResource(const engine::ObjectPtr& asset) { Loader().DestroyResource(asset); }
// A null array is ignored. The elements are handed to the loader one by one, just as they are,
// null ones included.
void ResourceManager::DestroyResourceArray(const ObjectArray* objArray) {
  if (!objArray) return;
  for (const auto& o : *objArray) Loader().DestroyResource(o);
}
void ResourceManager::DestoryGameObject(const engine::ObjectPtr& obj) { Loader().DestoryGameObject(obj); }
void ResourceManager::DestoryGameObjectArray(const ObjectArray* objArray) {
  if (!objArray) return;
  for (const auto& o : *objArray) Loader().DestoryGameObject(o);
}

// The first registration for an index wins, since emplace leaves an existing entry alone. A second
// callback for the same index is dropped without a message; only RegisterArrayDontDestroyCallBack
// logs that case.
void ResourceManager::RegisterCallBack(int index, DelegateResourceCallBack callBack) {
  m_vResourceCallBackDic.emplace(index, std::move(callBack));
}
void ResourceManager::RegisterDontDestroyCallBack(int index, DelegateResourceCallBack callBack) {
  m_vDontDestroyResourceCallBackDic.emplace(index, std::move(callBack));
}
void ResourceManager::RegisterArrayCallBack(int index, DelegateResourceArrayCallBack callBack) {
  m_vResourceArrayCallBackDic.emplace(index, std::move(callBack));
}
void ResourceManager::RegisterArrayDontDestroyCallBack(int index, DelegateResourceArrayCallBack callBack) {
  if (m_vDontDestroyResourceArrayCallBackDic.count(index)) {
    LogSystem::ErrorT(ResDefine::LOG_TAG, "已经注册回调的索引不能再次注册！");
    return;
  }
  m_vDontDestroyResourceArrayCallBackDic.emplace(index, std::move(callBack));
}
// There is one scene listener, so a new registration replaces the old one, and an empty function
// removes it.
void ResourceManager::RegisterSceneLoadedCallBack(DelegateSceneLoadedCallback callBack) {
  m_vSceneLoadedCallback = std::move(callBack);
}

namespace {
// One-shot dispatch: the entry stays (empty) while its callback runs, so a registration of the
// same index from inside the callback is ignored, as it would be before removal.
template <class Map, class... A>
bool Dispatch(Map& map, int index, const A&... args) {
  auto it = map.find(index);
  if (it == map.end()) return false;
  // Moved out first, so the callable stays alive on the stack whatever its own code does to the
  // map.
  auto cb = std::move(it->second);
  // Erases in a destructor so that the entry also goes when the callback throws. It erases by key
  // because a registration made inside the callback may rehash the map and invalidate the
  // iterator.
  struct Erase {
    Map& m;
    int i;
    ~Erase() { m.erase(i); }
  } erase{map, index};
  if (cb) cb(index, args...);
  return true;
}
}  // namespace

// Offers the result to the normal map and then to the other one, so an index registered in both
// gets both callbacks. An index found in neither is ignored.
void ResourceManager::DefaultResourceCallBack(int index, const engine::ObjectPtr& obj) {
  // A null object is only reported here; the callback still runs with null and must handle it.
  if (!obj && m_vResourceCallBackDic.count(index)) engine::Console::Error("obj == null");
  Dispatch(m_vResourceCallBackDic, index, obj);
  Dispatch(m_vDontDestroyResourceCallBackDic, index, obj);
}

void ResourceManager::DefaultResourceArrayCallBack(int index, const ObjectArray& objArray) {
  Dispatch(m_vResourceArrayCallBackDic, index, objArray);
  Dispatch(m_vDontDestroyResourceArrayCallBackDic, index, objArray);
}

// Unlike the indexed callbacks, the scene listener is kept after a call, because one scene load
// can report progress several times before it finishes.
void ResourceManager::DefaultSceneLoadedCallBack(const std::string& sceneName, LoadSceneState state, float progress,
                                                 int errorCode) {
  if (m_vSceneLoadedCallback) {
    auto cb = m_vSceneLoadedCallback;  // the listener may replace itself
    cb(sceneName, state, progress, errorCode);
  } else {
    LogSystem::WarnT(ResDefine::LOG_TAG, "no scene loaded callback");
  }
}

}  // namespace com::corvel::plugin::res
