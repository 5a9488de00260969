/*
 * Builds, runs and shuts down the host's Lua state. Construction opens the standard libraries,
 * counts heap use, guards the library functions that re-enter Lua and replaces the path searchers
 * of require; native libraries, bindings and the boot script are added by later calls. Calls by
 * name go from a single last hit to a short ring of recent names, then to a hash map, and finally
 * to a walk through the Lua globals. Those layers hold views and registry slots that depend on the
 * map and the open state, so they are cleared together. Static C callbacks find their way back to
 * the host object through a registry entry.
 */
#include "engine/lua/state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/lua/dispatch.h"
#include "engine/lua/file_util.h"
#include "engine/lua/log.h"
#include "engine/lua/waits.h"

namespace engine::lua {

namespace {
// Its address is the registry key for the owning State; the value is never read. A light userdata
// key cannot collide with the string and integer keys other code puts in the registry.
char kStateKey;

// Message handler for protected calls: turns the error value into one string with a traceback.
// Tables with a __tostring that yields a string use it; other non-string values are described by
// type, such as "(error object is a nil value)".
int Traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  // An error that crossed a host function on its way up already carries the traceback from
  // where it began; one is enough (adding one per level made deep unwinding quadratic).
  if (msg && std::strstr(msg, "\nstack traceback:")) return 1;
  if (!msg) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1))
      msg = lua_tostring(L, -1);
    else
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  // Level 1 starts the trace at the function that raised the error, leaving out this handler,
  // which is level 0.
  luaL_traceback(L, L, msg, 1);
  return 1;
}

int OpenSocketCore(lua_State* L) { return luaopen_socket_core(L); }

// package.loaders entry: finds modules through the file utility ("a.b" is the file "a/b").
int Searcher(lua_State* L) {
  // May raise, which can jump over C++ destructors, so it runs before any std::string exists.
  luaL_checkstring(L, 1);
  bool failed = false;
  {
    std::string name = lua_tostring(L, 1);
    for (char& c : name)
      if (c == '.') c = '/';
    auto& util = FileUtil::Instance();
    std::string path = util.FindFile(name);
    std::optional<std::string> bytes = util.ReadFile(name);
    if (!bytes) {
      // A searcher that finds nothing returns a string; require joins these into its final error
      // message.
      lua_pushfstring(L, "\n\tno file '%s' in the search paths", name.c_str());
      return 1;
    }
    // The "@" tells Lua that the chunk name is a file name, so messages read as path:line.
    std::string chunk = "@" + path;
    failed = luaL_loadbuffer(L, bytes->data(), bytes->size(), chunk.c_str()) != 0;
  }
  return failed ? lua_error(L) : 1;  // raised once the C++ locals are gone
}

// Library functions that run Lua from C (a coroutine resumed, a gsub callback) nest the native
// stack the way host calls do, and a script recursing through them overflowed it: they count
// against the same depth. The original function is upvalue 1; errors keep their traceback.
int GuardedCall(lua_State* L) {
  // The depth counter lives in the core, reached through the state's allocator. With no core there
  // is nothing to count against, so the original is called plainly.
  detail::StateCore* core = detail::CoreFromAlloc(L);
  const int n = lua_gettop(L);
  if (!core) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
  }
  if (core->callDepth >= core->maxCallDepth)
    return luaL_error(L, "too many nested calls into Lua (the limit is %d)", core->maxCallDepth);
  lua_rawgeti(L, LUA_REGISTRYINDEX, core->handlerRef);
  lua_pushvalue(L, lua_upvalueindex(1));
  // With two arguments the stack is a, b, handler, function. The first insert gives function, a,
  // b, handler; the second gives handler, function, a, b, which is the layout lua_pcall needs with
  // the handler at index 1.
  lua_insert(L, 1);
  lua_insert(L, 1);
  ++core->callDepth;
  // A protected call comes back here on an error too, so the decrement below is always reached and
  // a failing script cannot leave the depth raised.
  const int status = lua_pcall(L, n, LUA_MULTRET, 1);
  --core->callDepth;
  if (status != 0) return lua_error(L);
  // The handler still sits at index 1 beneath the results and is not one of them.
  return lua_gettop(L) - 1;
}

// string.gsub runs Lua only for a function or table replacement.
int GuardedGsub(lua_State* L) {
  // A string replacement runs no Lua code, so it skips the depth count and the protected call.
  const int t = lua_type(L, 3);
  if (t == LUA_TFUNCTION || t == LUA_TTABLE) return GuardedCall(L);
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  return lua_gettop(L);
}

// coroutine.wrap: the function it returns resumes, so that one is guarded.
int GuardedWrap(lua_State* L) {
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, 1);
  // The function returned by wrap is on top of the stack and becomes upvalue 1 of the new closure,
  // where GuardedCall looks for what to run. Creating the coroutine runs none of its body, so that
  // step needs no guard.
  lua_pushcclosure(L, &GuardedCall, 1);
  return 1;
}

// Replaces table.name with a closure over the original, which becomes upvalue 1. The library must
// already be open, and code that fetched the function earlier would keep the unguarded one.
void Guard(lua_State* L, const char* table, const char* name, lua_CFunction guard) {
  lua_getglobal(L, table);
  lua_getfield(L, -1, name);
  lua_pushcclosure(L, guard, 1);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

// package.loaders entry after the game's own: the Lua parts of the C modules the runtime links
// (LPeg's re, LuaSocket's socket, socket.*, ltn12, mime), read where the system installed them.
int SystemSearcher(lua_State* L) {
  luaL_checkstring(L, 1);
  bool failed = false;
  {
    State* s = State::From(L);
    std::string name = lua_tostring(L, 1);
    // Only those modules: a game that needs another one ships it. Names are dotted; a path in
    // the name could reach any file below the folders.
    const bool offered = name == "re" || name == "socket" || name.starts_with("socket.") || name == "ltn12" ||
                         name == "mime";
    if (!s || !offered || name.find_first_of("/\\") != std::string::npos) {
      // An empty string adds nothing to require's error message, so modules that are not offered
      // here leave no trace of this searcher.
      lua_pushliteral(L, "");
      return 1;
    }
    for (char& c : name)
      if (c == '.') c = '/';
    std::string found, tried;
    // For "socket.http" and the folder "/usr/share/lua/5.1" this tries
    // /usr/share/lua/5.1/socket/http.lua, then /usr/share/lua/5.1/socket/http/init.lua. The first
    // regular file wins, so the order of the folders matters.
    for (const std::string& dir : s->systemModuleDirs()) {
      for (const char* suffix : {".lua", "/init.lua"}) {
        std::string path = dir + "/" + name + suffix;
        std::error_code ec;  // no exception may leave a Lua C function
        if (std::filesystem::is_regular_file(path, ec)) {
          found = path;
          break;
        }
        tried += "\n\tno file '" + path + "'";
      }
      if (!found.empty()) break;
    }
    if (found.empty()) {
      lua_pushlstring(L, tried.data(), tried.size());
      return 1;
    }
    std::ifstream in(found, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string chunk = "@" + found;
    // A file that could not be opened has its fail bit set without end of file, and is reported as
    // unreadable instead of being loaded as an empty chunk.
    failed = !in.good() && !in.eof();
    if (failed)
      lua_pushfstring(L, "cannot read %s", found.c_str());
    else
      failed = luaL_loadbuffer(L, bytes.data(), bytes.size(), chunk.c_str()) != 0;
  }
  return failed ? lua_error(L) : 1;  // raised once the C++ locals are gone
}

// Host side of the bootstrap's waits: (co, seconds) and (co, frames).
template <bool Timed>
int ScheduleWait(lua_State* L) {
  // The argument checks and the scheduler check can raise, so they come before the Reference and
  // Function objects, whose destructors must run.
  luaL_checktype(L, 1, LUA_TTHREAD);
  const double seconds = Timed ? luaL_checknumber(L, 2) : 0;
  // Without a second argument the coroutine waits one frame.
  const int frames = Timed ? 0 : static_cast<int>(luaL_optinteger(L, 2, 1));
  State* s = State::From(L);
  if (!s || !s->waitScheduler()) return luaL_error(L, "no scheduler runs script waits");
  Reference co(L, 1);
  Function resume = s->bootFunction("resume");
  // The callback owns its references, so the coroutine stays reachable while it waits. It runs
  // from the scheduler with no Lua caller to take an error, hence the catch and the log. If the
  // boot script supplied no resume function, it does nothing.
  auto run = [co = std::move(co), resume = std::move(resume)] {
    if (!resume.valid()) return;
    try {
      resume.Call(co);
    } catch (const std::exception& e) {
      State::LogError(e, "coroutine");
    }
  };
  if constexpr (Timed)
    s->waitScheduler()->AfterSeconds(seconds, std::move(run));
  else
    s->waitScheduler()->AfterFrames(frames, std::move(run));
  return 0;
}

int LogErrorFromLua(lua_State* L) {
  Log(LogLevel::Error, luaL_checkstring(L, 1));
  return 0;
}
}  // namespace

namespace detail {
// For callers that cannot go on without a core: a state with no registered State throws instead of
// giving null.
std::shared_ptr<StateCore> CoreOf(lua_State* L) {
  State* s = State::From(L);
  if (!s) throw std::logic_error("not a Lua state of the host");
  return s->core();
}
}  // namespace detail

#ifndef PETHOST_SYSTEM_LUA_DIR
#define PETHOST_SYSTEM_LUA_DIR "/usr/share/lua/5.1"
#endif

// The order matters: the heap size is read before the counting allocator takes over, so later
// changes add to a correct base, and the libraries open before their functions are wrapped. The
// allocator holds a raw pointer to the core, which therefore has to outlive lua_close.
State::State() : core_(std::make_shared<detail::StateCore>()), systemModuleDirs_{PETHOST_SYSTEM_LUA_DIR} {
  lua_State* L = luaL_newstate();
  if (!L) throw std::runtime_error("cannot create a Lua state");
  core_->L = L;
  // LuaJIT's own allocator, counted from here on.
  core_->heapBytes = static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
  core_->baseAlloc = lua_getallocf(L, &core_->baseAllocData);
  lua_setallocf(L, &detail::CountingAlloc, core_.get());
  luaL_openlibs(L);
  Guard(L, "coroutine", "resume", &GuardedCall);
  Guard(L, "coroutine", "wrap", &GuardedWrap);
  Guard(L, "string", "gsub", &GuardedGsub);
  lua_pushlightuserdata(L, &kStateKey);
  lua_pushlightuserdata(L, this);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushcfunction(L, &Traceback);
  core_->handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
  // Modules come from the file utility only: keep the preload searcher, replace the path ones.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  // Slot 1, the preload searcher, stays. Clearing the rest first matters because just slots 2 and
  // 3 are refilled: an old searcher left in slot 4 would still be asked by require.
  for (int i = static_cast<int>(lua_objlen(L, -1)); i >= 2; --i) {
    lua_pushnil(L);
    lua_rawseti(L, -2, i);
  }
  lua_pushcfunction(L, &Searcher);
  lua_rawseti(L, -2, 2);
  lua_pushcfunction(L, &SystemSearcher);
  lua_rawseti(L, -2, 3);
  lua_pop(L, 2);
}

State::~State() { Close(); }

// A missing registry entry reads as nil, whose userdata pointer is null, so a foreign state gives
// null. Coroutines share the registry of their main state and so find the same State.
State* State::From(lua_State* L) {
  lua_pushlightuserdata(L, &kStateKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* s = static_cast<State*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return s;
}

void State::OpenLibrary(lua_CFunction open) {
  int top = lua_gettop(L());
  lua_pushcfunction(L(), open);
  lua_call(L(), 0, LUA_MULTRET);
  lua_settop(L(), top);
}

// Leaves package.preload on top of the stack. RegisterPreload stores into whatever table is on
// top, so the calls between this and EndPreload must keep the stack balanced.
void State::BeginPreload() {
  lua_getglobal(L(), "package");
  lua_getfield(L(), -1, "preload");
  lua_remove(L(), -2);
}

void State::RegisterPreload(const char* name, lua_CFunction loader) {
  lua_pushcfunction(L(), loader);
  lua_setfield(L(), -2, name);
}

void State::EndPreload() { lua_pop(L(), 1); }

void State::OpenNativeLibraries(lua_CFunction socketCoreLoader) {
  lua_State* L = this->L();
  OpenLibrary(&luaopen_lpeg);
  OpenLibrary(&luaopen_bit);
  OpenLibrary(&luaopen_socket_core);
  socketEnabled_ = true;
  BeginPreload();
  RegisterPreload("socket.core", socketCoreLoader ? socketCoreLoader : &OpenSocketCore);
  // The other C parts of LuaSocket, which its Lua modules require.
  RegisterPreload("mime.core", &luaopen_mime_core);
  RegisterPreload("socket.unix", &luaopen_socket_unix);
  RegisterPreload("socket.serial", &luaopen_socket_serial);
  EndPreload();
  // Entries in "_LOADED" are what require checks first, so cjson and cjson.safe are returned
  // without asking a searcher.
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushcfunction(L, &luaopen_cjson);
  lua_call(L, 0, 1);
  lua_setfield(L, -2, "cjson");
  lua_pushcfunction(L, &luaopen_cjson_safe);
  lua_call(L, 0, 1);
  lua_setfield(L, -2, "cjson.safe");
}

// Installing a registry again lays out its classes again but records it once, so Close uninstalls
// it once. The recorded pointer is not owned: the registry must live until Close.
void State::Install(Registry& registry) {
  registry.ResolveBases();
  lua::Install(L(), registry);
  if (std::find(installed_.begin(), installed_.end(), &registry) == installed_.end()) installed_.push_back(&registry);
}

void State::InstallBindings() {
  Registry::Global().RunBindings();
  Install(Registry::Global());
}

// A second call does nothing. The flag is set at the very end, so a start that threw can be tried
// again.
void State::Start() {
  if (started_) return;
  auto& util = FileUtil::Instance();
  const char* kBoot = "pethost/boot";
  std::string path = util.FindFile(kBoot);
  std::optional<std::string> bytes = util.ReadFile(kBoot);
  if (!bytes) throw LuaException(std::string("cannot find the runtime script ") + kBoot, "");
  lua_State* L = this->L();
  int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, core_->handlerRef);
  std::string chunk = "@" + path;
  if (luaL_loadbuffer(L, bytes->data(), bytes->size(), chunk.c_str()) != 0) {
    // Copied before the stack is reset, since Lua may free the string once nothing on the stack
    // refers to it.
    std::string msg = lua_tostring(L, -1);
    lua_settop(L, top);
    throw LuaException(msg, "");
  }
  // The boot chunk receives this table as its single argument. Starting from an empty stack, the
  // handler is at 1, the chunk at 2 and the table at 3, which is why the call below names top + 1
  // as the handler's index.
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, &ScheduleWait<true>);
  lua_setfield(L, -2, "wait");
  lua_pushcfunction(L, &ScheduleWait<false>);
  lua_setfield(L, -2, "step");
  lua_pushcfunction(L, &LogErrorFromLua);
  lua_setfield(L, -2, "logError");
  detail::ProtectedCall(core_.get(), L, top + 1, 1, 1);
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    throw LuaException("the runtime script pethost/boot returned no table", "");
  }
  // Names the script does not provide as functions are left out, and bootFunction then answers
  // with an empty Function.
  for (const char* name : {"resume", "Update", "LateUpdate", "FixedUpdate"}) {
    lua_getfield(L, -1, name);
    if (lua_isfunction(L, -1)) boot_[name] = Function(L, -1);
    lua_pop(L, 1);
  }
  lua_settop(L, top);
  started_ = true;
}

// The result is never a dangling reference for an unknown name: it is a static empty Function, so
// callers test its validity. A reference to a real entry lasts until Close clears the map.
const Function& State::bootFunction(const char* name) const {
  static const Function kNone;
  auto it = boot_.find(name);
  return it == boot_.end() ? kNone : it->second;
}

void State::DoFile(std::string_view name) {
  auto& util = FileUtil::Instance();
  std::string path = util.FindFile(name);
  std::optional<std::string> bytes = util.ReadFile(name);
  if (!bytes) throw LuaException("cannot open " + std::string(name), "");
  DoString(*bytes, "@" + path);
}

void State::DoString(std::string_view chunk, std::string_view chunkName) {
  lua_State* L = this->L();
  int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, core_->handlerRef);
  // A string_view need not end in a zero byte, and luaL_loadbuffer takes the name as a C string.
  std::string name(chunkName);
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), name.c_str()) != 0) {
    std::string msg = lua_tostring(L, -1);
    lua_settop(L, top);
    throw LuaException(msg, "");
  }
  detail::ProtectedCall(core_.get(), L, top + 1, 0, 0);
  lua_settop(L, top);
}

Function State::GetFunction(std::string_view name) {
  const Function* f = Lookup(name);
  return f ? *f : Function();
}

void State::RememberHit(const Recent& r) {
  last_ = LastHit{};
  // The length is stored apart from the text, so a name of 48 bytes still fits. At 49 the size
  // stays 0, the inline check fails and calls go through LookupSlow, which still finds the name
  // among the recent ones.
  if (r.name.empty() || r.name.size() > sizeof(last_.text)) return;
  std::memcpy(last_.text, r.name.data(), r.name.size());
  last_.size = r.name.size();
  last_.fn = r.fn;
  last_.ref = r.ref;
  last_.handlerRef = core_->handlerRef;
  last_.L = core_->L;
  last_.core = core_.get();
}

const Function* State::LookupSlow(std::string_view name, std::string_view func) {
  for (size_t i = 0; i < kRecent; ++i) {
    const Recent& r = recent_[i];
    if (r.fn && detail::SameName(r.name, name, func)) {
      RememberHit(r);
      return r.fn;
    }
  }
  std::string full(name);
  if (!func.empty()) {
    full += '.';
    full += func;
  }
  const Function* f = Resolve(full);
  if (f) {
    // The recent entry must view the key inside the map, as full is gone on return. Map nodes stay
    // in place when the table grows, so both the view and the function pointer hold until the
    // cache is cleared.
    auto it = cache_.find(full);
    recent_[nextRecent_] = Recent{it->first, f, f->ref()};
    RememberHit(recent_[nextRecent_]);
    // The ring overwrites its oldest entry: after slot 7 comes slot 0, so a ninth name replaces
    // the first. That name is still in the cache and returns to the ring on its next use.
    nextRecent_ = (nextRecent_ + 1) % kRecent;
  }
  return f;
}

// Walks the dotted name one table at a time: "Game.UI.Open" goes from the globals to Game, then
// UI, then Open. A step through something that is not a table counts as a miss.
const Function* State::Resolve(const std::string& name) {
  if (auto it = cache_.find(name); it != cache_.end()) return &it->second;
  if (!IsOpen()) return nullptr;
  lua_State* L = this->L();
  int top = lua_gettop(L);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  bool found = true;
  while (true) {
    size_t dot = name.find('.', start);
    std::string part(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!lua_istable(L, -1)) {
      found = false;
      break;
    }
    lua_getfield(L, -1, part.c_str());
    // Drops the parent, so a single value stays on the stack however long the name is.
    lua_remove(L, -2);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  Function f;
  if (found && lua_isfunction(L, -1)) f = Function(L, -1);
  lua_settop(L, top);
  // A miss is not cached: it is logged on each try, and a function defined later will be found.
  if (!f) {
    Log(LogLevel::Warning, "Lua function " + name + " not exists");
    return nullptr;
  }
  return &cache_.emplace(name, std::move(f)).first->second;
}

std::optional<std::vector<Value>> State::CallFunction(std::string_view name, std::span<const Value> args) {
  const Function* f = Lookup(name);
  if (!f) return std::nullopt;
  return f->CallValues(args);
}

std::optional<std::vector<Value>> State::CallFunctionSlow(std::string_view module, std::string_view func,
                                                          std::span<const Value> args) {
  const Function* f = LookupSlow(module, func);
  if (!f) return std::nullopt;
  return f->CallValues(args);
}

void State::Collect() {
  if (IsOpen()) lua_gc(L(), LUA_GCCOLLECT, 0);
}

void State::SetHeapLimit(size_t bytes) { core_->heapLimit = bytes; }
size_t State::heapLimit() const { return core_->heapLimit; }
void State::SetMaxCallDepth(int depth) { core_->maxCallDepth = depth; }
int State::maxCallDepth() const { return core_->maxCallDepth; }

size_t State::HeapBytes() const {
  if (!core_->L) return 0;
  // Lua reports whole kilobytes and the remaining bytes separately: 100 and 24 make 102424.
  return static_cast<size_t>(lua_gc(core_->L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(core_->L, LUA_GCCOUNTB, 0);
}

// The three layers go together: recent names view keys of the cache, and the last hit calls
// through a registry slot that the cached Function holds. The boot functions are kept.
void State::ForgetFunctions() {
  for (auto& r : recent_) r = Recent{};
  last_ = LastHit{};
  cache_.clear();
}

// Cached functions and bindings are released while the Lua state is still open, since both need
// it. A second call returns at once, so an explicit Close followed by the destructor is fine.
void State::Close() {
  if (!core_->L) return;
  for (auto& r : recent_) r = Recent{};
  last_ = LastHit{};
  cache_.clear();
  boot_.clear();
  lua_State* L = core_->L;
  for (const Registry* r : installed_) lua::Uninstall(L, *r);
  installed_.clear();
  core_->L = nullptr;  // references released from here on (also by __gc below) do nothing
  lua_close(L);
  scheduler_ = nullptr;
  started_ = false;
}

void State::LogError(const std::exception& e, std::string_view context) {
  std::string msg = context.empty() ? std::string(e.what()) : std::string(context) + ": " + e.what();
  Log(LogLevel::Error, msg);
}

}  // namespace engine::lua
