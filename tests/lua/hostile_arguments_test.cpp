// Every bound function reachable from Lua, called with hostile arguments: nil, destroyed objects,
// NaN, infinities and numbers no integer type holds. Each call must end in a Lua error or a
// result; a crash or a sanitizer report fails the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/core/engine.h"
#include "engine/lua/state.h"
#include "engine/platform/platform.h"
#include "lua/LuaComponents.h"
#include "lua/LuaManager.h"
#include "lua/api/Util.h"
#include "shell/ShellComponents.h"
#include "engine/lua/lua_run.h"  // tests/engine/lua
#include "support/temp_dir.h"
#include "util/log/LogSystem.h"

namespace {

using LuaFramework::LuaManager;
using testing_support::TempDir;

// Walks _G for class tables (their metatable names a host class), collects their statics,
// static setters, constructors, and the methods, getters and setters of one live instance and
// of destroyed ones, then calls each with every argument pattern under pcall.
constexpr const char* kSweep = R"lua(
local skip = ...
local NIL = {}
local dead = SceneObject.New("dead")
local deadTransform = dead.transform
Object.DestroyImmediate(dead)
local live = SceneObject.New("live", true)
SceneObject.New("child", true):SetParent(live)

local fills = { 0, "x", live, live.transform, Vector3.New(0, 0, 1), Vector2.New(1, 1), function() end, {} }
local values = { NIL, dead, deadTransform, 0/0, 1/0, -1/0, 2^70, -2^70, 2^63, 2^53, 2^31, -2^31 - 1, 1e308, -1, 0.5 }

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

local classes, seen = {}, {}
local function walk(t, path, depth)
  if seen[t] or depth > 4 then return end
  seen[t] = true
  local mt = debug.getmetatable(t)
  if type(mt) == "table" and rawget(mt, "__class") then classes[#classes + 1] = { path = path, t = t, mt = mt } end
  for k, v in pairs(t) do
    if type(k) == "string" and type(v) == "table" and k ~= "_G" and k ~= "package" and k ~= "_LOADED" then
      walk(v, path == "" and k or path .. "." .. k, depth + 1)
    end
  end
end
walk(_G, "", 0)
table.sort(classes, function(a, b) return a.path < b.path end)

local calls, failures, results = 0, 0, 0
local errors = {}
local function try(name, f, ...)
  calls = calls + 1
  local ok, err = pcall(f, ...)
  if ok then results = results + 1 else
    failures = failures + 1
    if type(err) ~= "string" then errors[#errors + 1] = name .. ": error object is a " .. type(err) end
  end
end

local function args(n, fill, at, v)
  local a = {}
  for i = 1, n do
    local x = (i == at) and v or fill
    if x ~= NIL then a[i] = x end
  end
  return a
end

-- Every pattern for a function taking up to four arguments, self first when given.
local function sweep(name, f, self)
  if skip[name] then return end
  local pre = self ~= nil and 1 or 0
  local function call(a, n)
    if self ~= nil then try(name, f, self, unpack(a, 1, n)) else try(name, f, unpack(a, 1, n)) end
  end
  call({}, 0)
  for n = 1, 4 do
    for _, v in ipairs(values) do call(args(n, v), n) end
    for at = 1, n do
      for _, v in ipairs(values) do
        for _, fill in ipairs(fills) do call(args(n, fill, at, v), n) end
      end
    end
  end
end

local instances = {}
for _, c in ipairs(classes) do
  for k, v in pairs(c.t) do
    if type(v) == "function" then sweep(c.path .. "." .. k, v) end
  end
  local sset = upvalues(c.mt.__newindex).setters or {}
  for k, s in pairs(sset) do
    for _, v in ipairs(values) do
      if not skip[c.path .. "." .. k] then try(c.path .. "." .. k .. "=", s, v ~= NIL and v or nil) end
    end
  end
  local new = rawget(c.t, "New")
  if new and not skip[c.path .. ".New"] then
    local ok, obj = pcall(new)
    if ok and type(obj) == "userdata" then instances[#instances + 1] = { path = c.path, obj = obj } end
  end
end
-- Components of every bound type that a scene object can carry.
for _, c in ipairs(classes) do
  local holder = SceneObject.New(c.path, true)
  local ok, comp = pcall(holder.AddComponent, holder, c.path)
  if ok and comp then instances[#instances + 1] = { path = c.path, obj = comp } end
end
instances[#instances + 1] = { path = "SceneObject", obj = live }
instances[#instances + 1] = { path = "RectTransform", obj = live.transform }
-- What the getters of those hand out (events, assets, members of other classes): one instance
-- of each class not met yet.
local found, known = {}, {}
for _, inst in ipairs(instances) do known[debug.getmetatable(inst.obj)] = true end
for _, inst in ipairs(instances) do
  local mt = debug.getmetatable(inst.obj)
  for k, g in pairs(upvalues(mt.__index).getters or {}) do
    local ok, v = pcall(g, inst.obj)
    if ok and type(v) == "userdata" and not known[debug.getmetatable(v)] then
      known[debug.getmetatable(v)] = true
      found[#found + 1] = { path = inst.path .. "." .. k, obj = v }
    end
  end
end
for _, f in ipairs(found) do instances[#instances + 1] = f end

for _, inst in ipairs(instances) do
  local mt = debug.getmetatable(inst.obj)
  local methods = type(mt.__index) == "table" and mt.__index or upvalues(mt.__index).methods or {}
  local getters = upvalues(mt.__index).getters or {}
  local setters = upvalues(mt.__newindex).setters or {}
  for k, m in pairs(methods) do
    local name = inst.path .. ":" .. k
    if not skip[name] then
      sweep(name, m, inst.obj)
      for _, d in ipairs({ dead, deadTransform, 0 }) do try(name, m, d) try(name, m, d, 0) end
      try(name, m)
    end
  end
  for k, g in pairs(getters) do
    try(inst.path .. "." .. k, g, dead)
    try(inst.path .. "." .. k, g)
  end
  for k, s in pairs(setters) do
    local name = inst.path .. "." .. k .. "="
    if not skip[name] then
      for _, v in ipairs(values) do try(name, s, inst.obj, v ~= NIL and v or nil) try(name, s, dead, v) end
    end
  end
end
return calls, failures, results, #classes, #instances, table.concat(errors, "\n")
)lua";

class HostileArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaFramework::ResetShellForTests();
    LuaFramework::RegisterShellComponents();
    LuaFramework::RegisterLuaComponents();
    saved = engine::Platform::Current();
    auto p = saved;
    p.platform = engine::RuntimePlatform::Desktop;
    p.streamingAssetsPath = (dir / "pkg/StreamingAssets").string();
    p.dataPath = (dir / "pkg/Data").string();
    p.persistentDataPath = (dir / "data").string();
    engine::Platform::Set(p);
    LuaFramework::Util::ResetCaches();
    com::Log::plugin::BaseLogSystem::ResetForTests();
    com::Log::plugin::BaseLogSystem::OnOutput = [](com::Log::plugin::Log_Type, const std::string&) {};
    // Numbers passed as paths name files relative to here.
    oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    root = engine::SceneObject::Create("Application");
    lua = root->AddComponent<LuaManager>();
    LuaFramework::AppFacade::Instance()->AddManager("LuaManager", lua);
    lua->BindLuaInterface();
  }
  void TearDown() override {
    engine::DestroyImmediate(root.get());
    std::filesystem::current_path(oldCwd);
    engine::Platform::Set(saved);
    LuaFramework::Util::ResetCaches();
    com::Log::plugin::BaseLogSystem::ResetForTests();
  }

  TempDir dir;
  std::filesystem::path oldCwd;
  engine::PlatformProfile saved;
  engine::Engine engine{std::make_shared<engine::VirtualClock>()};
  engine::SceneObjectPtr root;
  LuaManager* lua = nullptr;
};

TEST_F(HostileArgumentsTest, EveryBoundFunctionEndsInAnErrorOrAResult) {
  lua_State* L = lua->lua()->L();
  ASSERT_EQ(luaL_loadstring(L, kSweep), 0) << lua_tostring(L, -1);
  // Members with effects outside the process: a name lookup on the network.
  lua_newtable(L);
  for (const char* name : {"LuaFramework.Util.ParseIP"}) {
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, name);
  }
  ASSERT_EQ(lua_pcall(L, 1, 6, 0), 0) << lua_tostring(L, -1);
  const double calls = lua_tonumber(L, -6), failures = lua_tonumber(L, -5), results = lua_tonumber(L, -4);
  const int classes = static_cast<int>(lua_tointeger(L, -3)), instances = static_cast<int>(lua_tointeger(L, -2));
  const std::string odd = lua_tostring(L, -1);
  lua_settop(L, 0);
  std::printf("%d classes, %d instances, %.0f calls\n", classes, instances, calls);
  EXPECT_GT(classes, 40) << "the walk finds the bound classes";
  EXPECT_GT(instances, 10);
  EXPECT_EQ(calls, failures + results);
  EXPECT_GT(failures, 0);
  EXPECT_GT(results, 0);
  EXPECT_EQ(odd, "") << "errors reach Lua as messages";
}

// The faults the sweep found, pinned with their messages and the defined results beside them.
TEST_F(HostileArgumentsTest, ObjectsAndNumbersAreChecked) {
  testlua::RunLua(*lua->lua(), R"lua(
    local U, B = LuaFramework.Util, LuaFramework.ByteBuffer
    local function fails(pattern, f, ...)
      local ok, err = pcall(f, ...)
      assert(not ok, "no error, expected " .. pattern)
      assert(tostring(err):find(pattern, 1, true), tostring(err))
    end
    local v = Vector3.New(0, 0, 1)
    fails("bad argument #1 to 'Util.GetLookAtEuler' (Transform expected, got nil)", U.GetLookAtEuler, nil, v)
    fails("(Transform expected, got nil)", U.GetQuaternionLookAtEuler, nil, v)
    local go = SceneObject.New("gone")
    local t = go.transform
    Object.DestroyImmediate(go)
    fails("destroyed", U.GetLookAtEuler, t, v)
    local buf = B.New()
    for _, bad in ipairs({ 1/0, -1/0, 0/0, 2^32, -2^31 - 1 }) do
      fails("number has no integer representation", buf.WriteInt, buf, bad)
    end
    for _, bad in ipairs({ 2^64, 2^70, -2^70, 0/0 }) do
      fails("number has no integer representation", buf.WriteLong, buf, bad)
    end
    fails("number has no integer representation", U.TransUnit, 0/0)
    fails("number has no integer representation", U.TransUnit, 2^70)
    fails("finite number expected", U.Random, 0/0, 1)
    fails("finite number expected", U.Random, 0, 1/0)
    -- What the old runtime's casts did inside the range: wrap at the type's width, cut fractions.
    buf:WriteInt(0xFFFFFFFF) buf:WriteInt(-2.9) buf:WriteShort(-1) buf:WriteLong(2^63)
    local bytes = buf:ToBytes()
    assert(bytes == "\255\255\255\255" .. "\254\255\255\255" .. "\255\255" .. "\0\0\0\0\0\0\0\128", (bytes:gsub(".", function(c) return c:byte() .. " " end)))
    assert(U.TransUnit(2^40) == "10995.12亿", U.TransUnit(2^40))
    local r = U.Random(2^40, 2^40 + 1)
    assert(r >= 2^40 and r <= 2^40 + 1, r)
  )lua");
}

// A script that recurses through the host: by the JSON callback, or a button whose listener
// presses the button. Both end in a Lua error with one traceback, and the host goes on.
TEST_F(HostileArgumentsTest, RecursionThroughTheHostEndsInALuaError) {
  testlua::RunLua(*lua->lua(), R"lua(
    local function single(err)
      local _, n = tostring(err):gsub("stack traceback:", "")
      return n == 1
    end
    local depth = 0
    local function again(data)
      depth = depth + 1
      LuaFramework.LuaHelper.OnJsonCallFunc(data, again)
    end
    local ok, err = pcall(again, "{}")
    assert(not ok and err:find("too many nested calls", 1, true) and single(err), err)
    assert(depth == 100, depth)

    local go = SceneObject.New("button", true)
    local button = go:AddComponent("Button")
    local presses = 0
    button.onClick:AddListener(function() presses = presses + 1 button:Press() end)
    ok, err = pcall(button.Press, button)
    assert(not ok and err:find("too many nested calls", 1, true) and single(err), err)
    assert(presses == 99, presses)
  )lua");
  EXPECT_EQ(lua->lua()->Call<int>("math.max", 2, 3), 3);
}

}  // namespace
