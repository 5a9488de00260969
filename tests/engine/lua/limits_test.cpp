// Scripts cannot take the host down: recursion through host functions stops at a bounded depth
// with one traceback, and a runaway heap ends in "not enough memory" while the state goes on.
#include "lua_fixture.h"

namespace testlua {
namespace {

using engine::lua::LuaException;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(LuaTest, RecursionThroughHostFunctionsStopsWithOneTraceback) {
  // Each level goes Lua -> Counter:Apply (host) -> a Lua callback -> Recurse again.
  Run(R"lua(
    counter = Test.Counter.New(0)
    depth = 0
    function Recurse()
      depth = depth + 1
      return counter:Apply(function() return Recurse() end)
    end
    function Caught()
      depth = 0
      local ok, err = pcall(Recurse)
      return err
    end
  )lua");
  try {
    state.Call("Recurse");
    FAIL() << "no error";
  } catch (const LuaException& e) {
    EXPECT_NE(e.message().find("too many nested calls from the host into Lua (the limit is 100)"), std::string::npos)
        << e.message();
    EXPECT_EQ(Count(e.what(), "stack traceback:"), 1u) << "one traceback, not one per level";
    EXPECT_LT(std::string(e.what()).size(), 8000u) << "the message does not grow with the depth";
  }
  EXPECT_EQ(lua_gettop(state.L()), 0);
  Run("assert(depth == 100, depth)");

  // Caught inside Lua, the error is the same message with its single traceback.
  const std::string caught = state.Call<std::string>("Caught");
  EXPECT_NE(caught.find("too many nested calls"), std::string::npos) << caught;
  EXPECT_EQ(Count(caught, "stack traceback:"), 1u) << caught;

  // A listener that raises its own event recurses the same way.
  Run(R"lua(
    local c = Test.Counter.New(0)
    local calls = 0
    c.onChanged:AddListener(function(n) calls = calls + 1 c.onChanged:Invoke(n) end)
    local ok, err = pcall(function() c.onChanged:Invoke(1) end)
    assert(not ok and err:find("too many nested calls"), err)
    assert(calls == 99, calls)
  )lua");
  // A lower bound takes effect at once; the state stays usable.
  state.SetMaxCallDepth(5);
  Run("depth = 0 assert(not pcall(Recurse)) assert(depth == 5, depth)");
  EXPECT_EQ(state.Call<int>("math.max", 1, 4), 4);
}

// Coroutines and gsub callbacks run Lua from C too: stock LuaJIT overflowed the native stack on
// a script recursing through them. They count against the same depth, and work as before.
TEST_F(LuaTest, RecursionThroughCoroutinesAndGsubStops) {
  Run(R"lua(
    local function nested(f)
      local ok, err = pcall(f)
      assert(not ok and tostring(err):find("too many nested calls into Lua", 1, true), tostring(err))
    end
    local function viaWrap() coroutine.wrap(viaWrap)() end
    nested(viaWrap)
    local function viaResume()
      local ok, err = coroutine.resume(coroutine.create(viaResume))
      if not ok then error(err, 0) end
    end
    nested(viaResume)
    local function viaGsub() string.gsub("a", "a", viaGsub) end
    nested(viaGsub)
    nested(function() local function m(s) return s:gsub("a", m) end m("a") end)

    -- The same functions, used as scripts use them.
    local gen = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) coroutine.yield(b * 2) end)
    assert(gen(1) == 2 and gen(5) == 10)
    local co = coroutine.create(function() error("inside") end)
    local ok, err = coroutine.resume(co)
    assert(not ok and err:find("inside") and coroutine.status(co) == "dead")
    local s, n = ("a-b-c"):gsub("%a", function(c) return c:upper() end)
    assert(s == "A-B-C" and n == 3)
    assert(("x y"):gsub("%a", { x = "1" }) == "1 y")
    assert(("aaa"):gsub("a", "b", 2) == "bba")
    local where
    ok, where = pcall(string.gsub, "a", "a", function() error("in the callback") end)
    assert(not ok and where:find("in the callback"), where)
  )lua");
  // An error raised in a callback keeps the callback's frame in its one traceback.
  Run("function FailInGsub() string.gsub('a', 'a', function() local x = nil; return x.y end) end");
  try {
    state.Call("FailInGsub");
    FAIL() << "no error";
  } catch (const LuaException& e) {
    EXPECT_NE(e.traceback().find("test:1"), std::string::npos) << e.what();
    EXPECT_EQ(Count(e.what(), "stack traceback:"), 1u) << e.what();
  }
}

TEST_F(LuaTest, TheHeapLimitEndsARunawayScriptAndTheStateGoesOn) {
  state.SetHeapLimit(size_t{48} << 20);
  Run(R"lua(
    function Grow()
      local t = {}
      for i = 1, 1e8 do t[i] = string.rep("x", 1000) .. i end
    end
    function Caught()
      local ok, err = pcall(Grow)
      collectgarbage()
      return err
    end
  )lua");
  try {
    state.Call("Grow");
    FAIL() << "the heap grew without bound";
  } catch (const LuaException& e) {
    EXPECT_EQ(e.message(), "not enough memory");
  }
  EXPECT_NE(Logged().find("the Lua heap reached its limit of 48 MB"), std::string::npos) << Logged();
  EXPECT_LE(state.HeapBytes(), size_t{48} << 20);
  state.Collect();
  EXPECT_LT(state.HeapBytes(), size_t{8} << 20) << "the garbage is collected";

  // A script that catches the error itself still leaves a line in the log.
  logs.clear();
  EXPECT_EQ(state.Call<std::string>("Caught"), "not enough memory");
  EXPECT_NE(Logged().find("reached its limit"), std::string::npos);
  EXPECT_EQ(state.Call<int>("math.max", 1, 4), 4);
  EXPECT_EQ(lua_gettop(state.L()), 0);

  // Without a limit the same state grows past the old bound.
  state.SetHeapLimit(0);
  Run("local t = {} for i = 1, 60000 do t[i] = string.rep('y', 1000) .. i end");
}

}  // namespace
}  // namespace testlua
