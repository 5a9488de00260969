/*
 * Builds, runs and tears down one Lua state. BindLuaInterface creates the loader, the state, its
 * bindings and the wait scheduler; InitStart needs all of these, runs the entry script and then
 * attaches the per-frame looper. Host calls by name go through the state and report failure when
 * there is none, while DoFile and InitStart throw. Close takes everything down again, the users of
 * the state before the state itself.
 */
#include "lua/LuaManager.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "engine/lua/log.h"
#include "engine/lua/registry.h"
#include "engine/lua/state.h"
#include "lua/api/ByteBuffer.h"
#include "engine/platform/platform.h"
#include "lua/ScriptWatcher.h"
#include "lua/api/Util.h"
#include "resource/bundle/CleanupTask.h"
#include "shell/AppConst.h"
#include "util/log/LogSystem.h"

extern "C" int luaopen_socket_core(lua_State* L);

namespace LuaFramework {

using com::Log::plugin::log::LogSystem;
namespace lua = engine::lua;

int LuaOpen_Socket_Core(lua_State* L) { return luaopen_socket_core(L); }

LuaManager::LuaManager() = default;

LuaManager::~LuaManager() { Close(); }

void LuaManager::BindLuaInterface() {
  loader_ = std::make_unique<LuaLoader>();
  lua_ = std::make_unique<lua::State>();
  lua_->SetHeapLimit(HeapLimitBytes());
  lua_->OpenNativeLibraries(&LuaOpen_Socket_Core);
  lua_->SetTop(0);
  // The layer's own messages (missing files, missing functions, Lua errors) go to the log.
  lua::SetLogHandler([](lua::LogLevel level, std::string_view m) {
    if (level == lua::LogLevel::Error) LogSystem::Error(m);
    else if (level == lua::LogLevel::Warning) LogSystem::Warn(m);
    else LogSystem::Info(m);
  });
  // Registration has to come before InstallBindings, which puts the registered bindings into this
  // state.
  LinkAllLuaBindings();
  lua_->InstallBindings();
  waits_ = std::make_unique<lua::RoutineWaits>(*this);
  // The state gets a raw pointer while waits_ keeps ownership, so Close detaches the scheduler
  // before freeing it.
  lua_->SetWaitScheduler(waits_.get());
  // The memory watchdog reads and collects the Lua heap.
  engine::Ref<LuaManager> self(this);
  using com::corvel::plugin::res::loader::bundle::CleanupTask;
  // These hooks are static and can outlive the manager. They hold a Ref and test it on each call,
  // so a destroyed manager reads as 0 bytes, and a closed one does too through HeapBytes.
  CleanupTask::ManagedHeapBytes = [self]() -> int64_t { return self ? self->HeapBytes() : 0; };
  CleanupTask::CollectManagedHeap = [self](bool) {
    if (self) self->LuaGC();
  };
}

void LuaManager::InitStart() {
  if (!lua_) throw std::logic_error("InitStart before BindLuaInterface");
  // The directories must be known before DoFile looks for Main.lua.
  loader_->AddSearchDirectories(Util::AppContentPath(), Util::DataPath());
  lua_->Start();
  lua_->DoFile("Main.lua");
  lua::Function main = lua_->GetFunction("Main");
  if (!main) throw std::runtime_error("Main.lua must define the global function Main");
  main.Call();
  main.Release();
  auto* looper = sceneObject()->AddComponent<lua::LuaLooper>();
  // The looper keeps a raw state pointer, which is why Close destroys it before the state.
  looper->SetState(lua_.get());
  loop_ = engine::Ref<lua::LuaLooper>(looper);
  // Watching needs both the "watch" run setting and the editor platform.
  if (RunSettings::GetBool("watch", false) && engine::Platform::IsEditor()) {
    std::vector<std::filesystem::path> folders;
    // Uses the loader's own directory list, so the watched folders are the ones scripts are loaded
    // from.
    for (const auto& dir : LuaLoader::SearchDirectories(Util::AppContentPath(), Util::DataPath())) folders.emplace_back(dir);
    auto* watcher = sceneObject()->AddComponent<ScriptWatcher>();
    watcher->Watch(lua_.get(), std::move(folders));
    watcher_ = engine::Ref<ScriptWatcher>(watcher);
    LogSystem::Info("watching the loose scripts for changes");
  }
}

void LuaManager::DoFile(const std::string& filename) {
  if (!lua_) throw std::logic_error("DoFile without a Lua state: " + filename);
  lua_->DoFile(filename);
}

std::optional<std::vector<lua::Value>> LuaManager::CallFunction(const std::string& funcName,
                                                                std::span<const lua::Value> args) {
  if (!lua_) return std::nullopt;
  return lua_->CallFunction(funcName, args);
}

namespace {
// Pushes a host value handed to a script function onto the Lua stack.
void PushValue(lua_State* L, const std::any& a) {
  // any_cast matches the exact type only: an unsigned or a short falls through to the throw at the
  // end. An int64_t goes in as a lua_Number, strings keep embedded zero bytes because their length
  // is passed, and a null const char* becomes an empty string.
  if (!a.has_value()) lua_pushnil(L);
  else if (auto* i = std::any_cast<int>(&a)) lua_pushinteger(L, *i);
  else if (auto* l = std::any_cast<int64_t>(&a)) lua_pushnumber(L, static_cast<lua_Number>(*l));
  else if (auto* f = std::any_cast<float>(&a)) lua_pushnumber(L, *f);
  else if (auto* d = std::any_cast<double>(&a)) lua_pushnumber(L, *d);
  else if (auto* b = std::any_cast<bool>(&a)) lua_pushboolean(L, *b);
  else if (auto* s = std::any_cast<std::string>(&a)) lua_pushlstring(L, s->data(), s->size());
  else if (auto* c = std::any_cast<const char*>(&a)) lua_pushstring(L, *c ? *c : "");
  else if (auto* v = std::any_cast<lua::Value>(&a)) v->Push(L);
  else if (auto* buf = std::any_cast<std::shared_ptr<ByteBuffer>>(&a)) lua::Stack<std::shared_ptr<ByteBuffer>>::Push(L, *buf);
  else throw std::invalid_argument(std::string("a value of type ") + a.type().name() + " cannot be passed to Lua");
}
}  // namespace

size_t LuaManager::HeapLimitBytes() {
  const std::string text = RunSettings::Get("LuaHeapLimitMB");
  size_t mb = kDefaultHeapLimitMB;
  if (!text.empty()) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mb);
    // The whole text must be digits: "512" is accepted, while "512MB" stops at the M and an
    // overflowing number sets ec.
    if (ec != std::errc() || end != text.data() + text.size()) {
      LogSystem::Warn("LuaHeapLimitMB is not a number of megabytes: " + text);
      // Parsing "512MB" has already stored 512 in mb, so the default must be put back.
      mb = kDefaultHeapLimitMB;
    }
  }
  // Megabytes to bytes: 512 << 20 is 536870912. A number too large for the shift yields 0, which
  // means no limit.
  return mb > (SIZE_MAX >> 20) ? 0 : mb << 20;
}

bool LuaManager::CallMethod(const std::string& module, const std::string& function, const std::vector<std::any>& args) {
  if (!lua_) return false;
  lua_State* L = lua_->L();
  std::vector<lua::Value> values;
  values.reserve(args.size());
  // Each argument visits the stack only long enough to become a Value, so the stack depth is the
  // same after every round. An unsupported type throws before it pushes anything.
  for (const auto& a : args) {
    PushValue(L, a);
    values.push_back(lua::Value::FromStack(L, -1));
    lua_pop(L, 1);
  }
  // True means the function was found and called; its results are dropped, so a function returning
  // nothing or false still gives true.
  return lua_->CallFunction(module, function, values).has_value();
}

void LuaManager::LuaGC() {
  if (lua_) lua_->Collect();
}

int64_t LuaManager::HeapBytes() const { return lua_ ? static_cast<int64_t>(lua_->HeapBytes()) : 0; }

// Reached from the destructor, OnDestroy and direct calls. Each step tests or resets its member,
// so a repeated call finds nothing left to do.
void LuaManager::Close() {
  // The looper and the watcher both hold raw pointers to the state, so they are destroyed at once
  // and not at the end of the frame.
  if (auto* l = loop_.get()) engine::DestroyImmediate(l);
  loop_.reset();
  if (auto* w = watcher_.get()) engine::DestroyImmediate(w);
  watcher_.reset();
  if (lua_) {
    // The scheduler is detached first and freed only after the state is gone, so the state never
    // holds a dangling pointer to it.
    lua_->SetWaitScheduler(nullptr);
    lua_->Close();
    lua_.reset();
  }
  waits_.reset();
  loader_.reset();
}

void LuaManager::OnDestroy() { Close(); }

// ---- LuaHelper

bool LuaHelper::HasType(const std::string& classname) {
  // Asks the process-wide registry and touches no Lua state.
  return lua::Registry::Global().Find(classname) != nullptr;
}

engine::Object* LuaHelper::GetResManager() { return AppFacade::Instance()->GetManagerObject(ManagerName::Resource); }
engine::Object* LuaHelper::GetSoundManager() { return AppFacade::Instance()->GetManagerObject(ManagerName::Sound); }
engine::Object* LuaHelper::GetGameManager() { return AppFacade::Instance()->GetManagerObject(ManagerName::Game); }

void LuaHelper::OnCallLuaFunc(const std::string& data, const lua::Function& func) {
  if (func) func.Call(data);
  // Counts bytes, not characters. It is logged after the call, so an exception from func skips it.
  LogSystem::Warn("OnCallLuaFunc length:>>" + std::to_string(data.size()));
}

void LuaHelper::OnJsonCallFunc(const std::string& data, const lua::Function& func) {
  // The character count, as the platform's strings count: UTF-16 units.
  size_t units = 0;
  for (size_t i = 0; i < data.size();) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    // The lead byte of a UTF-8 sequence gives its length in bytes.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A four-byte sequence needs a surrogate pair in UTF-16. One ASCII letter, one two-byte letter
    // and one emoji take 7 bytes and count as 1 + 1 + 2 = 4 units.
    units += len == 4 ? 2 : 1;
    i += len;
  }
  LogSystem::Warn("OnJsonCallback data:>>" + data + " lenght:>>" + std::to_string(units));
  if (func) func.Call(data);
}

}  // namespace LuaFramework
