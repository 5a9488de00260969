// Every bound function reachable from Lua, called with hostile arguments: nil, destroyed objects,
// NaN, infinities and numbers no integer type holds. Each call must end in a Lua error or a
// result; a crash or a sanitizer report fails the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/core/engine.h"
#include "engine/lua/registry.h"
#include "engine/lua/state.h"
#include "engine/platform/platform.h"
#include "lua/LuaComponents.h"
#include "lua/LuaManager.h"
#include "lua/api/Util.h"
#include "shell/ShellComponents.h"
#include "engine/lua/lua_run.h"  // tests/engine/lua
#include "lua_host_fixture.h"
#include "support/temp_dir.h"
#include "util/log/LogSystem.h"

namespace {

using LuaFramework::LuaManager;
using testing_support::TempDir;

// Walks _G for class tables (their metatable names a host class) and collects one live instance
// of every class it can make or reach, and destroyed ones. Then every static, constructor,
// method and setter is called under pcall: with each hostile value in every argument position of
// each overload (the others plausible for their declared types), and with runs of one value.
constexpr const char* kSweep = R"lua(
local skip, signatures = ...
local NIL = {}
local dead = SceneObject.New("dead")
local deadTransform = dead.transform
Object.DestroyImmediate(dead)
local live = SceneObject.New("live", true)
SceneObject.New("child", true):SetParent(live)

local values = { NIL, dead, deadTransform, 0/0, 1/0, -1/0, 2^70, -2^70, 2^63, 2^53, 2^31, -2^31 - 1, 1e308, -1, 0.5,
                 "", {}, function() end }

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

-- One instance of each class: constructed, added as a component, or handed out by a getter.
local instances, covered = {}, {}
local function keep(obj)
  local mt = debug.getmetatable(obj)
  if type(obj) ~= "userdata" or covered[mt] then return end
  covered[mt] = true
  instances[#instances + 1] = { class = mt.__name, obj = obj }
end
keep(live)
keep(live.transform)
do
  local ok, texture = pcall(Texture2D.New, 2, 2)  -- a class whose constructor needs arguments
  if ok then keep(texture) end
end
for _, c in ipairs(classes) do
  local new = rawget(c.t, "New")
  if new and not skip[c.path .. ".New"] then
    local ok, obj = pcall(new)
    if ok then keep(obj) end
  end
  local holder = SceneObject.New(c.path, true)
  local ok, comp = pcall(holder.AddComponent, holder, c.path)
  if ok and comp then keep(comp) end
end
for i = 1, #instances do
  local obj = instances[i].obj
  for _, g in pairs(upvalues(debug.getmetatable(obj).__index).getters or {}) do
    local ok, v = pcall(g, obj)
    if ok then keep(v) end
  end
end

-- Plausible arguments for a declared type ("integer", "string?", "Transform", "fun(a1: integer)");
-- a type the binding could not name ("any") gets a few kinds to choose from.
local samples = {}
for _, inst in ipairs(instances) do samples[inst.class] = samples[inst.class] or inst.obj end
local function renew()  -- a call may have destroyed the live objects
  if not IsNull(live) then return end
  live = SceneObject.New("live", true)
  SceneObject.New("child", true):SetParent(live)
end
local function plausible(t)
  t = t:gsub("%?$", "")
  if t == "integer" or t == "number" then return { 1 } end
  if t == "string" then return { "x" } end
  if t == "boolean" then return { true } end
  if t:find("^fun%(") or t == "function" then return { function() end } end
  if t:find("%[%]$") then return { {} } end
  if t == "SceneObject" or t == "Object" then return { live } end
  if t == "Transform" or t == "RectTransform" or t == "Component" then return { live.transform } end
  if samples[t] then return { samples[t] } end
  local any = { 1, "x", live, live.transform, Vector3.New(0, 0, 1), Vector2.New(1, 1) }
  for _, inst in ipairs(instances) do any[#any + 1] = inst.obj end
  return any
end
-- Every combination of the candidates, position by position.
local function bases(types)
  local out = { {} }
  for i, t in ipairs(types) do
    local next, cands = {}, plausible(t)
    if #out * #cands > 200 then cands = { unpack(cands, 1, 6) } end  -- bounded: the basic kinds only
    for _, b in ipairs(out) do
      for _, v in ipairs(cands) do
        local c = { unpack(b, 1, i - 1) }
        c[i] = v
        next[#next + 1] = c
      end
    end
    out = next
  end
  return out
end

local calls, failures, results, typed, plausibleOk = 0, 0, 0, 0, 0
local trace = os.getenv("SWEEP_TRACE")  -- set it to list the overloads no plausible call reached
local errors = {}
local function try(name, f, ...)
  calls = calls + 1
  local ok, err = pcall(f, ...)
  if ok then results = results + 1 else
    failures = failures + 1
    if type(err) ~= "string" then errors[#errors + 1] = name .. ": error object is a " .. type(err) end
  end
end

-- Inherited statics are the same bound function under every class: swept once.
local swept = {}
-- self, when given, is a function that yields the object (the live ones are made anew).
local function sweep(key, name, f, self)
  local _, set = debug.getupvalue(f, 1)
  local id = (set or f)
  if skip[name] or swept[id] == (self or true) then return end
  swept[id] = self or true
  local function call(a, n)
    if self ~= nil then try(name, f, self(), unpack(a, 1, n)) else try(name, f, unpack(a, 1, n)) end
    renew()
  end
  call({}, 0)
  for n = 1, 4 do
    for _, v in ipairs(values) do
      local a = {}
      for i = 1, n do a[i] = v ~= NIL and v or nil end
      call(a, n)
    end
  end
  for _, types in ipairs(signatures[key] or {}) do
    local ran = false
    for _, base in ipairs(bases(types)) do
      local before = results
      call(base, #types)
      ran = ran or results > before
      for at = 1, #types do
        for _, v in ipairs(values) do
          local a = { unpack(base, 1, #types) }
          a[at] = v ~= NIL and v or nil
          call(a, #types)
        end
      end
    end
    typed, plausibleOk = typed + 1, plausibleOk + (ran and 1 or 0)
    if not ran and trace then print("no plausible call ran", name, table.concat(types, ", ")) end
  end
end

for _, c in ipairs(classes) do
  local class = c.mt.__name
  for k, v in pairs(c.t) do
    if type(v) == "function" then sweep(class .. "." .. k, c.path .. "." .. k, v) end
  end
  for k, s in pairs(upvalues(c.mt.__newindex).setters or {}) do
    sweep(class .. "." .. k .. "=", c.path .. "." .. k .. "=", s)
  end
end
instances[1].get = function() return live end
instances[2].get = function() return live.transform end
for _, inst in ipairs(instances) do
  local mt = debug.getmetatable(inst.obj)
  local self = inst.get or function() return inst.obj end
  local methods = type(mt.__index) == "table" and mt.__index or upvalues(mt.__index).methods or {}
  for k, m in pairs(methods) do
    local name = inst.class .. ":" .. k
    sweep(name, name, m, self)
    for _, d in ipairs({ dead, deadTransform, 0 }) do try(name, m, d) try(name, m, d, 0) end
  end
  for k, g in pairs(upvalues(mt.__index).getters or {}) do
    try(inst.class .. "." .. k, g, dead)
    try(inst.class .. "." .. k, g)
  end
  for k, s in pairs(upvalues(mt.__newindex).setters or {}) do
    local name = inst.class .. ":" .. k .. "="
    sweep(name, name, s, self)
    for _, v in ipairs(values) do try(name, s, dead, v ~= NIL and v or nil) end
  end
end
return calls, failures, results, #classes, #instances, table.concat(errors, "\n"), typed, plausibleOk
)lua";

// The declared parameter types of every overload, keyed as the sweep names members:
// "Class.Static", "Class:Method", "Class.prop=" and "Class:prop=" (bases' members included).
void PushSignatures(lua_State* L) {
  // This table stays on top of the stack between calls of add and is left there for the caller, so
  // add must pop as much as it pushes.
  lua_newtable(L);
  // Appends a set's overloads to the list under key, creating the list on first use. An existing
  // list is extended, so a name bound in both a class and its base ends up with the overloads of
  // both.
  auto add = [L](const std::string& key, const engine::lua::OverloadSet& set) {
    lua_getfield(L, -1, key.c_str());
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      // setfield consumes the copy, storing it in the result table at -3; the original stays on
      // top, just as when getfield finds a list.
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, key.c_str());
    }
    for (const auto& o : set.overloads) {
      // An overload without parameters becomes an empty table. It still counts: the sweep builds
      // one empty argument list for it and makes a call with that.
      lua_createtable(L, static_cast<int>(o.sig.params.size()), 0);
      for (size_t i = 0; i < o.sig.params.size(); ++i) {
        lua_pushstring(L, o.sig.params[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      // With the new table on top the list is at -2; its length plus one is the next free slot,
      // and rawseti pops the table.
      lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2) + 1));
    }
    lua_pop(L, 1);
  };
  for (const auto& c : engine::lua::Registry::Global().classes()) {
    add(c->fullName + ".New", c->constructors);
    // Members of a base are filed under the derived class's name too, since the sweep builds its
    // keys from the class it is looking at. Without this walk an inherited member could miss its
    // signatures and get no arguments fitted to its types.
    for (const engine::lua::ClassInfo* b = c.get(); b; b = b->base) {
      for (const auto& [name, set] : b->statics) add(c->fullName + "." + name, set);
      for (const auto& [name, set] : b->methods) add(c->fullName + ":" + name, set);
      for (const auto& [name, p] : b->properties) add(c->fullName + ":" + name + "=", p.set);
      for (const auto& [name, p] : b->staticProperties) add(c->fullName + "." + name + "=", p.set);
    }
  }
}

// Runs the scripts against a manager with its bindings installed, with a temporary directory as
// the process's working directory.
class HostileArgumentsTest : public testing_support::LuaHostTest {
 protected:
  void SetUp() override {
    UseTempPackage(engine::RuntimePlatform::Desktop, /*keepLogs=*/false);
    // Numbers passed as paths name files relative to here.
    oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    CreateManager();
    lua->BindLuaInterface();
  }
  void TearDown() override {
    // Goes back before the base class tears down: some systems refuse to remove a directory that
    // is still the current one.
    std::filesystem::current_path(oldCwd);
    LuaHostTest::TearDown();
  }

  std::filesystem::path oldCwd;
};

// Each function swept first gets 73 calls: one without arguments, then each of the 18 hostile
// values repeated over 1 to 4 positions. An overload adds its plausible calls and, for each of
// those, every hostile value in every position: with two parameters and one candidate for each, 1
// + 2 * 18 = 37. The chunk counts these calls and returns the totals checked below.
TEST_F(HostileArgumentsTest, EveryBoundFunctionEndsInAnErrorOrAResult) {
  lua_State* L = lua->lua()->L();
  // This only compiles the chunk and leaves it on the stack for the pcall below. Inside it nil is
  // held as the marker NIL, since a real nil in the value list would end ipairs early, and
  // argument lists are unpacked with an explicit length so that trailing nils are still passed.
  ASSERT_EQ(luaL_loadstring(L, kSweep), 0) << lua_tostring(L, -1);
  // Members with effects outside the process: a name lookup on the network, and files written or
  // deleted where the arguments say ("" + "/" + "x" is a file at the root).
  lua_newtable(L);
  // The names must be spelled as the sweep builds them: path of the class table, a dot, the
  // function. One that does not match skips nothing, and the function would be called.
  for (const char* name : {"LuaFramework.Util.ParseIP", "LuaFramework.Util.createFile", "LuaFramework.Util.deleteFile"}) {
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, name);
  }
  // Passed second, after the skip table. Types the chunk does not know get several candidates;
  // when the combinations would pass 200, the position is cut to its first six, so two such
  // parameters with 40 candidates give 40 * 6 = 240 lists and not 1600.
  PushSignatures(L);
  // The function and its two arguments are consumed, so the eight results sit at indexes 1 to 8;
  // this relies on the stack being empty at the start.
  ASSERT_EQ(lua_pcall(L, 2, 8, 0), 0) << lua_tostring(L, -1);
  const double calls = lua_tonumber(L, 1), failures = lua_tonumber(L, 2), results = lua_tonumber(L, 3);
  const int classes = static_cast<int>(lua_tointeger(L, 4)), instances = static_cast<int>(lua_tointeger(L, 5));
  // Copied because lua_tostring's pointer is good only while the value is on the stack, which
  // settop(0) clears.
  const std::string odd = lua_tostring(L, 6);
  const double typed = lua_tonumber(L, 7), ran = lua_tonumber(L, 8);
  lua_settop(L, 0);
  std::printf("%d classes, %d instances, %.0f calls; a plausible call ran for %.0f of %.0f overloads\n", classes,
              instances, calls, ran, typed);
  // The chunk finds getters, setters and methods by the names of upvalues in the metatables'
  // functions and goes on with an empty table if a name is not there. A change in the bindings
  // could thus shrink the sweep without an error; the lower bounds here are there to notice a
  // sweep that reaches little.
  EXPECT_GT(classes, 40) << "the walk finds the bound classes";
  EXPECT_GT(instances, 10);
  // A call is counted before its pcall and its outcome after, so the sums agree only if each call
  // came back.
  EXPECT_EQ(calls, failures + results);
  EXPECT_GT(failures, 0);
  EXPECT_GT(results, 0);
  // An overload counts as run when at least one of its plausible calls returned without an error.
  // With 1000 overloads more than 700 must do so; otherwise many hostile values would be stopped
  // before reaching the function's own code.
  EXPECT_GT(ran, typed * 0.7) << "most overloads are reached past their argument checks";
  EXPECT_EQ(odd, "") << "errors reach Lua as messages";
}

// The faults the sweep found, pinned with their messages and the defined results beside them.
TEST_F(HostileArgumentsTest, ObjectsAndNumbersAreChecked) {
  // The helper searches for plain text, as the messages contain brackets and other pattern
  // characters. WriteInt refuses 2^32 and -2^31 - 1, while 0xFFFFFFFF wraps to -1 and gives four
  // 255 bytes. -2.9 is cut to -2, bytes 254 255 255 255, and WriteLong(2^63) wraps to the lowest
  // 64-bit value, whose top byte 128 comes last. 2^40 is 1099511627776, or 10995.116 units of
  // 10^8, shown as 10995.12. The transform is fetched before its object is destroyed, so the
  // script still holds a handle to pass.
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
    -- Interpolation with NaN takes the start, as with any t below 0 (the maths library asserted).
    local a, b = Quaternion.Euler(0, 0, 0), Quaternion.Euler(0, 90, 0)
    assert(Quaternion.Lerp(a, b, 0/0) == Quaternion.Lerp(a, b, -1), tostring(Quaternion.Lerp(a, b, 0/0)))
    assert(Quaternion.Slerp(a, b, 0/0) == a)
    assert(Vector3.Lerp(Vector3.New(0, 0, 0), Vector3.New(2, 2, 2), 0/0).x == 0)
  )lua");
}

// A script that recurses through the host: by the JSON callback, or a button whose listener
// presses the button. Both end in a Lua error with one traceback, and the host goes on.
TEST_F(HostileArgumentsTest, RecursionThroughTheHostEndsInALuaError) {
  // The counters go up before the nested call, so they hold the number of entries. The JSON
  // callback is entered once from the script and then 99 times by the host, which makes 100; each
  // press comes through the host, which makes 99. gsub's second result is the number of
  // tracebacks: an error passing through many levels must not gain one at each. The button part
  // runs after the first overflow and still gets its full 99, so the nesting count goes back down
  // when the error unwinds.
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
  // A plain call from C++ must still work in the same state after both overflows.
  EXPECT_EQ(lua->lua()->Call<int>("math.max", 2, 3), 3);
}

}  // namespace
