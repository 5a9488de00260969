// Lua registration of LuaFramework.ResourceManager and the load codes.
#include <lua.hpp>

#include "engine/assets/asset.h"
#include "engine/lua/registry.h"
#include "resource/host/ResourceManager.h"

using LuaFramework::ResourceManager;
using com::corvel::plugin::res::LoadSceneMode;
namespace lua = engine::lua;

namespace {

// A load type from Lua: nil for the default, or a type name ("TextAsset", "Prefab", ...).
const engine::AssetType* TypeArg(const std::optional<std::string>& name) {
  // Both nil and "" select the default type. An unknown name throws while the arguments are being
  // prepared, so no load is started and no callback will come.
  if (!name || name->empty()) return nullptr;
  const engine::AssetType* t = engine::AssetType::Find(*name);
  if (!t) throw std::invalid_argument("unknown asset type '" + *name + "'");
  return t;
}

// Copies the pointers, not the objects. Order and null entries are kept, so position n in the list
// still belongs to path n of an array request.
std::vector<std::shared_ptr<engine::Object>> ToList(const ResourceManager::ObjectArray& objs) {
  return std::vector<std::shared_ptr<engine::Object>>(objs.begin(), objs.end());
}

// The script function behind LoadResourceAsyncCallBack, kept so that reading the property gives
// back the function that was set. Only the arguments present are passed.
struct ScriptLoadFunction {
  // A named struct rather than a lambda, because the property getter below has to name this exact
  // type to find the function again.
  lua::Function f;
  void operator()(int code, std::optional<int> id, const ResourceManager::LoadResult& res) const {
    // Memory codes have no idIndex, so the script sees one argument; a result would be ignored
    // here.
    if (!id) return f.Call(code);
    // Covers a finished scene and a refused array load. A scene requested with idIndex 7 ends in a
    // call with 6 and 7 and nothing more.
    if (std::holds_alternative<std::monostate>(res)) return f.Call(code, *id);
    // A null object is still passed as a third argument, so a failed single load for idIndex 7
    // calls with 2, 7 and null. That differs from the two-argument case above.
    if (auto* one = std::get_if<engine::ObjectPtr>(&res)) return f.Call(code, *id, *one);
    f.Call(code, *id, ToList(std::get<ResourceManager::ObjectArray>(res)));
  }
};

}  // namespace

// Exposes the scene modes, the load codes and the manager to scripts. LoadAsset is registered
// three times: a leading path takes a function for the result, while a leading idIndex with a path
// or a list of paths sends the result to LoadResourceAsyncCallBack. Optional arguments get their
// defaults here, before the C++ method is called.
LUA_BINDINGS(ResourceHost) {
  r.Enum<LoadSceneMode>("LoadSceneMode").Value("Single", LoadSceneMode::Single).Value("Additive", LoadSceneMode::Additive);
  r.Class<LuaFramework::LoadType>("LuaFramework.LoadType")
      .Constant("LoadResource", LuaFramework::LoadType::LoadResource)
      .Constant("LoadResourceAsync", LuaFramework::LoadType::LoadResourceAsync)
      .Constant("LoadResourceArray", LuaFramework::LoadType::LoadResourceArray)
      .Constant("LoadResourceArrayAsync", LuaFramework::LoadType::LoadResourceArrayAsync)
      .Constant("LoadResourceScene", LuaFramework::LoadType::LoadResourceScene)
      .Constant("LoadResourceSceneAsync", LuaFramework::LoadType::LoadResourceSceneAsync)
      .Constant("MemClean", LuaFramework::LoadType::MemClean)
      .Constant("ForceMemClean", LuaFramework::LoadType::ForceMemClean)
      .Constant("ForceAsyncEnd", LuaFramework::LoadType::ForceAsyncEnd);

  r.Class<ResourceManager>("LuaFramework.ResourceManager")
      .Base<LuaFramework::Manager>()
      .Method("Initialize", [](ResourceManager& m, std::function<void()> f) { m.Initialize(std::move(f)); }, {"initOK"})
      .Method("LoadAsset", [](ResourceManager& m, const std::string& path, lua::Function func, std::optional<std::string> type,
                              std::optional<int> priority) {
         ResourceManager::DelegateLoadAsset cb;
         // The function is captured by value because the result normally arrives after this
         // binding has returned. The script receives a list even for one asset, so it reads the
         // first element. With a nil function cb stays empty and the load still runs.
         if (func) cb = [func](const ResourceManager::ObjectArray& objs) { func.Call(ToList(objs)); };
         return m.LoadAsset(path, std::move(cb), TypeArg(type), priority.value_or(0));
       }, {"abName", "func", "loadType", "priority"})
      .Method("LoadAsset", [](ResourceManager& m, int idIndex, const std::string& path, std::optional<std::string> type) {
         // The idIndex forms take no priority; the manager requests them with 0.
         m.LoadAsset(idIndex, path, TypeArg(type));
       }, {"idIndex", "abName", "loadType"})
      .Method("LoadAsset", [](ResourceManager& m, int idIndex, const std::vector<std::string>& paths,
                              std::optional<std::string> type) { m.LoadAsset(idIndex, paths, TypeArg(type)); },
              {"idIndex", "abName", "loadType"})
      .Method("LoadSceneAsync", [](ResourceManager& m, const std::string& path, int idIndex, std::optional<LoadSceneMode> mode) {
         // Leaving out the mode means Single.
         m.LoadSceneAsync(path, idIndex, mode.value_or(LoadSceneMode::Single));
       }, {"resPath", "idIndex", "mode"})
      .Method("Exists", [](ResourceManager& m, const std::string& path) { return m.Exists(path); }, {"path"})
      .Method("MemClean", [](ResourceManager& m) { m.MemClean(); })
      .Method("ForceMemClean", [](ResourceManager& m) { m.ForceMemClean(); })
      .Method("ForceAsyncEnd", [](ResourceManager& m) { m.ForceAsyncEnd(); })
      .Method("MemCleanUp", [](ResourceManager& m) { m.MemCleanUp(); })
      .Property("isInitialed", [](const ResourceManager& m) { return m.isInitialed; },
                [](ResourceManager& m, bool v) { m.isInitialed = v; })
      .Property("preLoadAssets", [](const ResourceManager&) { return ResourceManager::preLoadAssets; })
      .StaticProperty("useBundle", [] { return ResourceManager::useBundle(); }, [](bool v) { ResourceManager::set_useBundle(v); })
      // The script function that receives the numeric codes; reads back as the function set
      // (nil when none, or when the host set a callback of its own).
      .Property("LoadResourceAsyncCallBack",
                [](const ResourceManager& m) {
                  // target gives a pointer only when the stored callable is exactly a
                  // ScriptLoadFunction. For an empty slot or a host's lambda it is null, and the
                  // script reads an empty function.
                  auto* script = m.LoadResourceAsyncCallBack.target<ScriptLoadFunction>();
                  return script ? script->f : lua::Function();
                },
                [](ResourceManager& m, lua::Function f) {
                  // Nil must empty the std::function itself. Wrapping an empty Lua function would
                  // leave the slot looking filled, and CallLoadFunction would then call into it.
                  if (!f) {
                    m.LoadResourceAsyncCallBack = nullptr;
                    return;
                  }
                  m.LoadResourceAsyncCallBack = ScriptLoadFunction{std::move(f)};
                });
}

namespace LuaFramework {
// Taking the address does nothing at run time. A call to this function from elsewhere makes the
// linker pull this object file out of a static library, and the registration above comes with it.
void LinkResourceHostLuaBindings() { (void)&LuaBind_ResourceHost; }
}  // namespace LuaFramework
