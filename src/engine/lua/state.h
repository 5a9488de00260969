// The Lua state of the process: LuaJIT with its standard libraries (the JIT on), the C modules the
// scripts rely on, the host's bindings, script lookup through the file utility, and calls by name.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/lua/function.h"

namespace engine::lua {

namespace detail {
// Names are short: compare them a word at a time (the last word overlapping) instead of calling
// memcmp or looping over bytes.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    uint64_t x, y;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    uint32_t x, y, u, v;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&u, a + n - 4, 4);
    std::memcpy(&v, b + n - 4, 4);
    return x == y && u == v;
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether a cached dotted name is `name`, or `name` + "." + `func` when func is given.
[[gnu::always_inline]] inline bool SameName(std::string_view cached, std::string_view name, std::string_view func) {
  const char* p = cached.data();
  if (func.empty()) return cached.size() == name.size() && SameBytes(p, name.data(), name.size());
  return cached.size() == name.size() + 1 + func.size() && p[name.size()] == '.' &&
         SameBytes(p, name.data(), name.size()) && SameBytes(p + name.size() + 1, func.data(), func.size());
}
}  // namespace detail

class Registry;
class WaitScheduler;

class State {
 public:
  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  lua_State* L() const { return core_->L; }
  bool IsOpen() const { return core_->L != nullptr; }
  // The State owning a Lua thread of ours; null for any other.
  static State* From(lua_State* L);
  const std::shared_ptr<detail::StateCore>& core() const { return core_; }

  // Runs a C library's opening function and drops what it returns.
  void OpenLibrary(lua_CFunction open);
  // LPeg, bit, LuaSocket core; the "socket.core" preload (socketCoreLoader, or our own opener);
  // cjson and cjson.safe stored in "_LOADED". Leaves the "_LOADED" table on the stack.
  void OpenNativeLibraries(lua_CFunction socketCoreLoader = nullptr);
  void BeginPreload();
  void RegisterPreload(const char* name, lua_CFunction loader);
  void EndPreload();
  bool socketEnabled() const { return socketEnabled_; }
  void SetTop(int top) { lua_settop(L(), top); }

  // Lays out the registry's classes (default: the global registry after its binding files ran).
  void Install(Registry& registry);
  void InstallBindings();

  // Where script waits are scheduled; must outlive the waits it holds, or be cleared first.
  void SetWaitScheduler(WaitScheduler* scheduler) { scheduler_ = scheduler; }
  WaitScheduler* waitScheduler() const { return scheduler_; }

  // Runs the runtime's bootstrap script ("pethost/boot"): frame dispatch and script waits.
  void Start();
  bool started() const { return started_; }

  // Runs a Lua file by module name through the file utility; a miss or a Lua error throws.
  void DoFile(std::string_view name);
  void DoString(std::string_view chunk, std::string_view chunkName = "=chunk");

  // The function at a dotted global name, looked up once and cached; empty (and logged) on a miss.
  Function GetFunction(std::string_view name);
  // Calls the named function; a missing one is skipped (R{} is returned).
  template <class R = void, class... A>
  R Call(std::string_view name, A&&... args) {
    return CallNamed<R>(name, {}, std::forward<A>(args)...);
  }
  // Calls module.func without building the dotted name on the way (the host's per-frame calls).
  template <class R = void, class... A>
  R CallMethod(std::string_view module, std::string_view func, A&&... args) {
    return CallNamed<R>(module, func, std::forward<A>(args)...);
  }
  // All results of the named function, or nothing when it does not exist.
  std::optional<std::vector<Value>> CallFunction(std::string_view name, std::span<const Value> args = {});
  std::optional<std::vector<Value>> CallFunction(std::string_view module, std::string_view func,
                                                 std::span<const Value> args) {
    const LastHit& last = last_;
    if (last.size && detail::SameName({last.text, last.size}, module, func)) [[likely]]
      return detail::CallValuesRef(last.core, last.L, last.handlerRef, last.ref, args);
    return CallFunctionSlow(module, func, args);
  }

  // Drops the functions looked up by name so far: after code is loaded again, the next call by
  // name finds the new function instead of the one it replaced.
  void ForgetFunctions();

  // A full collection.
  void Collect();
  size_t HeapBytes() const;
  // Bytes the Lua heap may grow to (0: no limit); past it a script gets "not enough memory".
  void SetHeapLimit(size_t bytes);
  size_t heapLimit() const;
  // How deep calls from the host into Lua may nest (a script recursing through host functions).
  void SetMaxCallDepth(int depth);
  int maxCallDepth() const;

  // Folders holding the Lua parts of the linked C modules; searched after the file utility.
  void SetSystemModuleDirs(std::vector<std::string> dirs) { systemModuleDirs_ = std::move(dirs); }
  const std::vector<std::string>& systemModuleDirs() const { return systemModuleDirs_; }

  // Disposes of the state; references and pending waits held elsewhere become inert.
  void Close();

  // Used by the frame driver and waits: the bootstrap script's functions.
  const Function& bootFunction(const char* name) const;

  // Logs a Lua error the host will not rethrow, with its traceback.
  static void LogError(const std::exception& e, std::string_view context = {});

 private:
  // The cached function for a name, or for module + "." + func when func is given (looked up on
  // first use), or null. The host calls the same few functions over and over: the last hit is
  // checked inline, then the last few names, before any hashing.
  const Function* Lookup(std::string_view name, std::string_view func = {}) {
    const LastHit& last = last_;
    if (last.size && detail::SameName({last.text, last.size}, name, func)) [[likely]]
      return last.fn;
    return LookupSlow(name, func);
  }
  const Function* LookupSlow(std::string_view name, std::string_view func);
  std::optional<std::vector<Value>> CallFunctionSlow(std::string_view module, std::string_view func,
                                                     std::span<const Value> args);

  // A cached function is this state's and held until Close, so the last hit is called through
  // its registry slot directly.
  template <class R, class... A>
  [[gnu::always_inline]] R CallNamed(std::string_view name, std::string_view func, A&&... args) {
    const LastHit& last = last_;
    if (last.size && detail::SameName({last.text, last.size}, name, func)) [[likely]]
      return detail::CallRefIn<R>(last.core, last.L, last.handlerRef, last.ref, std::forward<A>(args)...);
    const Function* f = LookupSlow(name, func);
    if (!f) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R{};
    }
    return f->Call<R>(std::forward<A>(args)...);
  }
  const Function* Resolve(const std::string& name);

  struct Recent {
    std::string_view name;  // points into the cache's key
    const Function* fn = nullptr;
    int ref = LUA_NOREF;
  };
  static constexpr size_t kRecent = 8;
  Recent recent_[kRecent];
  size_t nextRecent_ = 0;
  // The last hit with everything its call needs in one place, its name inline: the per-frame
  // path touches nothing else. size 0: none (or a name too long to keep here).
  struct LastHit {
    char text[48];
    size_t size = 0;
    const Function* fn = nullptr;
    int ref = LUA_NOREF;
    int handlerRef = LUA_NOREF;
    lua_State* L = nullptr;
    detail::StateCore* core = nullptr;
  };
  LastHit last_;
  void RememberHit(const Recent& r);

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::shared_ptr<detail::StateCore> core_;
  std::unordered_map<std::string, Function, Hash, std::equal_to<>> cache_;
  std::unordered_map<std::string, Function> boot_;
  std::vector<const Registry*> installed_;
  WaitScheduler* scheduler_ = nullptr;
  std::vector<std::string> systemModuleDirs_;
  bool socketEnabled_ = false;
  bool started_ = false;
};

}  // namespace engine::lua
