// Hostile scripts against the whole bound API: the bytes pick functions reachable from Lua and
// their arguments (nil, destroyed and live objects, NaN, infinities, huge numbers, strings, and
// what earlier calls returned). Every call must end in a Lua error or a result.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/lua/state.h"
#include "lua/LuaManager.h"

namespace {

const char* kSetup = R"lua(
local callables, seen = {}, {}
-- A name lookup on the network; files written or deleted where the arguments say.
local skip = { ["LuaFramework.Util.ParseIP"] = true, ["LuaFramework.Util.createFile"] = true,
               ["LuaFramework.Util.deleteFile"] = true }

local function upvalues(f)
  local out = {}
  if type(f) ~= "function" then return out end
  for i = 1, 20 do
    local name, v = debug.getupvalue(f, i)
    if not name then break end
    out[name] = v
  end
  return out
end
local function add(name, f, method)
  if not skip[name] then callables[#callables + 1] = { name = name, f = f, method = method } end
end
local covered = {}
local function members(path, mt)
  if type(mt) ~= "table" or covered[mt] then return end
  covered[mt] = true
  local methods = type(mt.__index) == "table" and mt.__index or upvalues(mt.__index).methods or {}
  for k, m in pairs(methods) do add(path .. ":" .. k, m, true) end
  for k, s in pairs(upvalues(mt.__newindex).setters or {}) do add(path .. "." .. k .. "=", s, true) end
end
-- An instance's members, and those of what its getters hand out (events, assets, ...).
local function instance(path, obj)
  local mt = debug.getmetatable(obj)
  members(path, mt)
  for k, g in pairs(upvalues(mt.__index).getters or {}) do
    local ok, v = pcall(g, obj)
    if ok and type(v) == "userdata" then members(path .. "." .. k, debug.getmetatable(v)) end
  end
end
local function walk(t, path, depth)
  if seen[t] or depth > 4 then return end
  seen[t] = true
  local mt = debug.getmetatable(t)
  if type(mt) == "table" and rawget(mt, "__class") then
    for k, v in pairs(t) do if type(v) == "function" then add(path .. "." .. k, v, false) end end
    for k, s in pairs(upvalues(mt.__newindex).setters or {}) do add(path .. "." .. k .. "=", s, false) end
    local new = rawget(t, "New")
    local ok, obj = pcall(new or error)
    if ok and type(obj) == "userdata" then instance(path, obj) end
    local holder = SceneObject.New("probe", true)
    local ok2, comp = pcall(holder.AddComponent, holder, path)
    if ok2 and comp then instance(path, comp) end
    Object.DestroyImmediate(holder)
  end
  for k, v in pairs(t) do
    if type(k) == "string" and type(v) == "table" and k ~= "_G" and k ~= "package" then
      walk(v, path == "" and k or path .. "." .. k, depth + 1)
    end
  end
end
walk(_G, "", 0)
local probe = SceneObject.New("probe", true)
instance("SceneObject", probe)
instance("RectTransform", probe.transform)
Object.DestroyImmediate(probe)
table.sort(callables, function(a, b) return a.name < b.name end)

local made = {}
local trace = os.getenv("FUZZ_TRACE")  -- set it to see the calls an input makes
function FuzzCalls(bytes)
  local live = SceneObject.New("live", true)
  SceneObject.New("child", true):SetParent(live)
  local dead = SceneObject.New("dead")
  local deadTransform = dead.transform
  Object.DestroyImmediate(dead)
  made = { live }
  local pool = { false, dead, deadTransform, live, live.transform, 0/0, 1/0, -1/0, 2^70, -2^70, 2^63, 2^31,
                 -1, 0, 1, 0.5, 1e308, "", "x", "a_b", "Text", {}, Vector3.New(0, 0, 1), Vector2.New(1, 1),
                 function() end }
  local results = {}
  local function value(b)
    local n = #pool + #results + 1
    local i = b % n + 1
    if i == 1 then return nil end
    if i <= #pool then return pool[i] end
    return results[i - #pool - 1] or nil
  end
  local i = 1
  while i + 2 <= #bytes do
    local c = callables[(bytes:byte(i) * 256 + bytes:byte(i + 1)) % #callables + 1]
    local nargs = bytes:byte(i + 2) % 5
    if trace then print(c.name, nargs) end
    i = i + 3
    local args = {}
    for a = 1, nargs do
      args[a] = value(bytes:byte(i) or 0)
      i = i + 1
    end
    local r = { pcall(c.f, unpack(args, 1, nargs)) }
    if r[1] then
      for k = 2, #r do
        if r[k] ~= nil then
          results[#results % 8 + 1] = r[k]
          if type(r[k]) == "userdata" then made[#made + 1] = r[k] end
        end
      end
    else
      assert(type(r[2]) == "string", "an error reached Lua as a " .. type(r[2]))
    end
  end
  for _, o in ipairs(made) do pcall(Object.DestroyImmediate, o) end
  made = {}
end
)lua";

// What the set-up allocates lives as long as the process; the leak check cannot follow pointers
// that only the Lua heap (mapped outside malloc) holds, so it is told to skip them.
extern "C" void __lsan_disable();
extern "C" void __lsan_enable();

struct Host {
  engine::Engine engine{std::make_shared<engine::VirtualClock>()};
  std::unique_ptr<engine::lua::State> state;
  Host() {
    __lsan_disable();
    // Numbers and short strings passed as paths name files here, not in the caller's folder.
    auto dir = std::filesystem::temp_directory_path() / "pethost_fuzz_script_api";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    LuaFramework::LinkAllLuaBindings();
    state = std::make_unique<engine::lua::State>();
    state->SetHeapLimit(size_t{256} << 20);
    state->OpenNativeLibraries();
    state->SetTop(0);
    state->InstallBindings();
    state->DoString(kSetup, "=fuzz");
    __lsan_enable();
  }
};

Host& TheHost() {
  static Host host;
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host& host = TheHost();
  // A Lua error out of the calls themselves (the assert above) is a finding: abort on it.
  host.state->Call("FuzzCalls", std::string(reinterpret_cast<const char*>(data), size));
  host.engine.Tick();  // deferred destruction and the frame's work, between inputs
  host.state->Collect();
  return 0;
}
