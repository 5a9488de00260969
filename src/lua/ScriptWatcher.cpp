/*
 * Polls script folders and reruns changed files in the live Lua state. Watch records a baseline,
 * Update decides when the next look is due, and Scan compares time and size against the last look
 * before passing changes to Reload. Reload compiles first, then runs the chunk, updates
 * package.loaded and calls the game's hook. Errors are logged, so polling continues after a bad
 * file.
 */
#include "lua/ScriptWatcher.h"

#include <algorithm>
#include <system_error>

#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine/lua/errors.h"
#include "engine/lua/function.h"
#include "engine/lua/state.h"
#include "util/log/LogSystem.h"

namespace LuaFramework {

using com::Log::plugin::log::LogSystem;
namespace fs = std::filesystem;

namespace {

double Now() {
  engine::Engine* e = engine::Engine::Current();
  return e ? e->realtimeSinceStartup() : 0;
}

// "Logic/Game" for folder/Logic/Game.lua.
std::string ModuleName(const fs::path& folder, const fs::path& file) {
  fs::path rel = file.lexically_relative(folder);
  rel.replace_extension();
  return rel.generic_string();
}

}  // namespace

void ScriptWatcher::Watch(engine::lua::State* state, std::vector<fs::path> folders) {
  // Not owned: the state must outlive this watcher or its last Update.
  state_ = state;
  folders_.clear();
  seen_.clear();
  std::error_code ec;
  // The error_code overload makes a missing folder, or a URL that is no path, count as not a
  // directory instead of throwing.
  for (auto& f : folders)
    if (fs::is_directory(f, ec)) folders_.push_back(std::move(f));
  Scan();  // the first look only takes note of what is there
  nextScan_ = Now() + interval;
}

void ScriptWatcher::Update() {
  if (!state_ || Now() < nextScan_) return;
  nextScan_ = Now() + interval;
  Scan();
}

bool ScriptWatcher::Scan() {
  // With nothing recorded yet this pass is a baseline: files are noted, but none is reported or
  // reloaded.
  const bool first = seen_.empty();
  bool reloaded = false;
  std::map<fs::path, Seen> now;
  // Reloads wait until the walk is over, so no script runs while the directories are being listed.
  std::vector<std::pair<fs::path, std::string>> changed;
  for (const auto& folder : folders_) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".lua" || !it->is_regular_file(ec)) continue;
      Seen s{it->last_write_time(ec), it->file_size(ec)};
      if (ec) continue;  // gone between the listing and the look
      const fs::path& path = it->path();
      // Overlapping folders can list the same path twice; the first folder decides its module
      // name.
      if (now.count(path)) continue;
      now[path] = s;
      auto old = seen_.find(path);
      if (first) continue;
      if (old == seen_.end()) {
        LogSystem::Info("watch: new script " + path.string() + " (loaded when it is required)");
      } else if (old->second.written != s.written || old->second.size != s.size) {
        changed.emplace_back(path, ModuleName(folder, path));
      }
    }
  }
  if (!first)
    for (const auto& [path, s] : seen_)
      if (!now.count(path)) LogSystem::Warn("watch: " + path.string() + " was removed; its code stays loaded");
  // Recorded before reloading, so a file that fails to compile is not tried again until it changes
  // once more.
  seen_ = std::move(now);
  // Reload stands on the left of || so that an earlier success cannot skip the remaining files.
  for (const auto& [path, name] : changed) reloaded = Reload(path, name) || reloaded;
  return reloaded;
}

bool ScriptWatcher::Reload(const fs::path& file, const std::string& moduleName) {
  if (!state_ || !state_->IsOpen()) return false;
  std::string source;
  try {
    const std::vector<uint8_t> bytes = engine::ReadAllBytes(file.string());
    source.assign(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    LogSystem::Warn("watch: " + file.string() + " cannot be read: " + e.what());
    return false;
  }
  lua_State* L = state_->L();
  // Every way out restores this height, which keeps repeated reloads from growing the stack.
  const int top = lua_gettop(L);
  // The error handler goes below the chunk, at top + 1, the index handed to ProtectedCall.
  lua_rawgeti(L, LUA_REGISTRYINDEX, state_->core()->handlerRef);
  // The leading "@" tells Lua that the chunk name is a file name, so messages read "file:line".
  const std::string chunk = "@" + file.string();
  // Loading only compiles, so a syntax error is caught before any of the new code has run.
  if (luaL_loadbuffer(L, source.data(), source.size(), chunk.c_str()) != 0) {
    // Lua's message is already "file:line: what".
    LogSystem::Error(std::string("reload failed, the loaded code keeps running: ") + lua_tostring(L, -1));
    lua_settop(L, top);
    return false;
  }
  try {
    engine::lua::detail::ProtectedCall(state_->core().get(), L, top + 1, 0, 1);
  } catch (const engine::lua::LuaException& e) {
    lua_settop(L, top);
    LogSystem::Error("reload of " + moduleName + " failed while running: " + e.what());
    return false;
  }
  // A module that came through require gets its new value; one run as a file has just run again.
  std::string dotted = moduleName;
  // "Logic/Game" becomes "Logic.Game".
  std::replace(dotted.begin(), dotted.end(), '/', '.');
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaded");
    if (lua_istable(L, -1)) {
      // require stores a module under the exact name it was given, so both spellings are checked.
      for (const std::string& key : {dotted, moduleName}) {
        lua_getfield(L, -1, key.c_str());
        const bool loaded = !lua_isnil(L, -1);
        lua_pop(L, 1);
        // Only names already present are replaced; a file that was never required does not get
        // marked as loaded.
        if (!loaded) continue;
        // Index -3 is the chunk's result, below package and loaded. A nil result is stored as
        // true, as require itself does.
        if (lua_isnil(L, -3)) {
          lua_pushboolean(L, 1);
        } else {
          lua_pushvalue(L, -3);
        }
        lua_setfield(L, -2, key.c_str());
      }
    }
  }
  lua_settop(L, top);
  state_->ForgetFunctions();
  LogSystem::Info("reloaded " + moduleName + " from " + file.string());
  // Game.OnReload is optional: a game that keeps no state across reloads needs none.
  lua_getglobal(L, "Game");
  // The comma expression leaves OnReload on top for the test, and the field is read only when Game
  // is a table.
  const bool hasHook = lua_istable(L, -1) && (lua_getfield(L, -1, "OnReload"), lua_isfunction(L, -1));
  lua_settop(L, top);
  if (!hasHook) return true;
  try {
    state_->CallMethod<void>("Game", "OnReload", moduleName);
  } catch (const std::exception& e) {
    // A failing hook is only logged: the file itself has run, so the reload still counts as done.
    LogSystem::Error(std::string("Game.OnReload: ") + e.what());
  }
  return true;
}

}  // namespace LuaFramework
