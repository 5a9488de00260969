// The Lua manager: the process's single Lua state, its libraries and bindings, the entry
// scripts, calls into Lua by name, collection and shutdown.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/lua/function.h"
#include "engine/lua/looper.h"
#include "engine/lua/state.h"
#include "lua/LuaLoader.h"
#include "lua/ScriptWatcher.h"
#include "shell/Base.h"
#include "shell/BootInterfaces.h"

struct lua_State;

namespace engine::lua {
class State;
}

namespace LuaFramework {

// Opens LuaSocket core on L: the loader behind the "socket.core" preload.
int LuaOpen_Socket_Core(lua_State* L);

class LuaManager : public Manager, public ILuaHost {
 public:
  LuaManager();
  ~LuaManager() override;
  std::string_view TypeName() const override { return "LuaManager"; }

  void BindLuaInterface() override;
  void InitStart() override;
  void DoFile(const std::string& filename) override;
  // All results of the function at the (dotted) global name, or nothing when it does not exist.
  std::optional<std::vector<engine::lua::Value>> CallFunction(const std::string& funcName,
                                                              std::span<const engine::lua::Value> args = {});
  // The same for module + "." + func, without building the name on every call.
  std::optional<std::vector<engine::lua::Value>> CallFunction(std::string_view module, std::string_view func,
                                                              std::span<const engine::lua::Value> args = {}) {
    if (!lua_) return std::nullopt;
    return lua_->CallFunction(module, func, args);
  }
  bool CallMethod(const std::string& module, const std::string& function, const std::vector<std::any>& args) override;
  void LuaGC() override;
  void Close() override;
  void OnDestroy() override;

  engine::lua::State* lua() const { return lua_.get(); }
  // Where the state lives while this manager does (empty before BindLuaInterface and after Close).
  const std::unique_ptr<engine::lua::State>& stateSlot() const { return lua_; }
  LuaLoader* loader() const { return loader_.get(); }
  // The Lua heap in bytes (0 without a state): the watchdog's managed-heap figure.
  int64_t HeapBytes() const;
  // The Lua heap's limit from the run setting "LuaHeapLimitMB" (0: none); a generous default
  // that stops a runaway script long before it takes the device's memory.
  static constexpr size_t kDefaultHeapLimitMB = 1024;
  static size_t HeapLimitBytes();

 private:
  std::unique_ptr<LuaLoader> loader_;
  std::unique_ptr<engine::lua::State> lua_;
  std::unique_ptr<engine::lua::RoutineWaits> waits_;
  engine::Ref<engine::lua::LuaLooper> loop_;
  engine::Ref<ScriptWatcher> watcher_;
};

// Script-facing service lookups.
class LuaHelper {
 public:
  // The host type of that full name ("LuaFramework.Util"), as its Lua class table, or nil.
  static bool HasType(const std::string& classname);
  static engine::Object* GetResManager();
  static engine::Object* GetSoundManager();
  static engine::Object* GetGameManager();
  // Calls func (when set) with the buffer as a byte string, then warns with its length.
  static void OnCallLuaFunc(const std::string& data, const engine::lua::Function& func);
  // Warns with the data and its length, then calls func (when set) with it.
  static void OnJsonCallFunc(const std::string& data, const engine::lua::Function& func);
};

// Makes sure every binding file of the program is linked and registered.
void LinkAllLuaBindings();

}  // namespace LuaFramework
