// The state: native libraries, calls from the host by name, Lua functions as host callbacks, and
// errors in both directions.
#include "lua_fixture.h"

namespace testlua {
namespace {

using engine::lua::Function;
using engine::lua::LuaException;
using engine::lua::Value;

int g_preloadCalls = 0;
int CountingSocketCore(lua_State* L) {
  ++g_preloadCalls;
  return luaopen_socket_core(L);
}

TEST_F(LuaTest, NativeLibrariesAreOpenAndLoaded) {
  g_preloadCalls = 0;
  state.OpenNativeLibraries(&CountingSocketCore);
  EXPECT_EQ(lua_gettop(state.L()), 1) << "the _LOADED table is left for the caller";
  state.SetTop(0);
  EXPECT_TRUE(state.socketEnabled());
  Run(R"lua(
    assert(type(lpeg) == "table" and lpeg.match(lpeg.P("ab"), "abc") == 3)
    assert(bit.band(0xff, 0x0f) == 0x0f)
    local core = require("socket.core")
    assert(type(core) == "table" and type(core.gettime) == "function")
    local cjson = require("cjson")
    assert(cjson.decode('{"a":[1,2]}').a[2] == 2)
    local safe = require("cjson.safe")
    local v, err = safe.decode("{broken")
    assert(v == nil and err, "the safe variant returns the error")
    assert(jit and jit.status(), "the JIT is on")
  )lua");
  EXPECT_EQ(g_preloadCalls, 1) << "require reaches the preload loader";
}

TEST_F(LuaTest, CallsByDottedNameAreLookedUpOnceAndCached) {
  Run(R"lua(
    Game = { Tick = function(a, b) return a + b, "sum" end, Sub = { Deep = function() return 7 end } }
    function Plain() return true end
  )lua");
  auto r = state.CallFunction("Game.Tick", std::vector<Value>{Value(2), Value(3)});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].asNumber(), 5);
  EXPECT_EQ((*r)[1].asString(), "sum");
  EXPECT_EQ(state.Call<int>("Game.Sub.Deep"), 7);
  Run("function Game.Measure(v, c) return v:Length(), c.Count end");
  auto m = state.CallFunction("Game", "Measure",
                              std::vector<Value>{Value::Host(Vec3(0, 3, 4)), Value::Host(std::make_shared<Counter>(9))});
  ASSERT_TRUE(m && m->size() == 2);
  EXPECT_EQ((*m)[0].asNumber(), 5) << "host values travel as their bound classes";
  EXPECT_EQ((*m)[1].asNumber(), 9);
  EXPECT_TRUE(state.Call<bool>("Plain"));

  // The cached function is the one found first.
  Run("Game.Tick = function() return 0 end");
  EXPECT_EQ(state.Call<int>("Game.Tick", 1, 1), 2);
}

// The recent-name cache compares names a word at a time: names that differ in one byte at any
// place, or only in where the dot is, must each find their own function.
TEST_F(LuaTest, SimilarNamesFindTheirOwnFunctions) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"G", "T"},          {"Game", "Tick"},     {"Game", "Tock"},       {"Gamf", "Tick"},
      {"Gam", "eTick"},    {"Gameplay", "Tick"}, {"Gameplay", "Ticks"},  {"Gameplay", "Tickz"},
      {"Pet", "OnFeed"},   {"Pet", "OnFeee"},    {"Gameplay2", "Tick"},  {"LongModuleName", "LongFunctionName1"},
      {"LongModuleName", "LongFunctionName2"},   {"LongModuleNamf", "LongFunctionName1"},
      // longer than the inline copy of the last hit keeps
      {"AModuleNameOfTwentyNine_Chars", "AFunctionNameOfTwentySeven1"},
      {"AModuleNameOfTwentyNine_Chars", "AFunctionNameOfTwentySeven2"}};
  std::string code = "ids = {}\n";
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& [m, f] = names[i];
    code += m + " = " + m + " or {}\n" + m + "." + f + " = function() return " + std::to_string(i) + " end\n";
  }
  Run(code);
  for (int round = 0; round < 3; ++round) {
    for (size_t k = 0; k < names.size(); ++k) {
      size_t i = (k * 5 + static_cast<size_t>(round)) % names.size();
      const auto& [m, f] = names[i];
      EXPECT_EQ(state.CallMethod<int>(m, f), static_cast<int>(i)) << m << "." << f;
      EXPECT_EQ(state.Call<int>(m + "." + f), static_cast<int>(i)) << m << "." << f;
    }
  }
  // Not a prefix match: "Game.Tic" and "Game.Tick2" exist nowhere.
  EXPECT_FALSE(state.CallFunction("Game", "Tic", {}).has_value());
  EXPECT_FALSE(state.CallFunction("Game", "Tick2", {}).has_value());
}

// Objects pushed into one state get that state's metatables, whichever state installed last and
// whichever closed in between.
TEST_F(LuaTest, SeveralStatesKeepTheirOwnMetatables) {
  auto check = [](engine::lua::State& s, int n) {
    engine::lua::Push(s.L(), std::make_shared<Counter>(n));
    lua_setglobal(s.L(), "c");
    s.DoString("assert(c:Add(1) == " + std::to_string(n + 1) + ")");
    s.DoString("assert(Vec3.New(3, 4, 0):Length() == 5)");
  };
  auto second = std::make_unique<engine::lua::State>();
  second->Install(TestRegistry());
  check(state, 1);
  check(*second, 2);
  second.reset();
  check(state, 3);
  auto third = std::make_unique<engine::lua::State>();
  third->Install(TestRegistry());
  check(*third, 4);
  check(state, 5);
  third.reset();
  // A state that never installed the classes refuses them, even where a closed one lived.
  engine::lua::State bare;
  EXPECT_THROW(engine::lua::Push(bare.L(), std::make_shared<Counter>(1)), std::logic_error);
  check(state, 6);
}

TEST_F(LuaTest, MissingFunctionsGiveNothingAndAreLogged) {
  Run("Game = { value = 1 }");
  for (const char* name : {"Game.Nope", "Nothing.At.All", "Game.value.deeper", "Game.value"}) {
    logs.clear();
    EXPECT_FALSE(state.CallFunction(name).has_value()) << name;
    EXPECT_NE(Logged().find(name), std::string::npos) << name;
  }
  // A function defined after a miss is found: misses are not cached.
  Run("function Game.Nope() return 1 end");
  EXPECT_TRUE(state.CallFunction("Game.Nope").has_value());
}

TEST_F(LuaTest, LuaErrorsReachTheHostWithTheTraceback) {
  Run(R"lua(
    local function inner() error("boom") end
    function Explode() inner() end
  )lua");
  try {
    state.Call("Explode");
    FAIL() << "no exception";
  } catch (const LuaException& e) {
    EXPECT_EQ(e.message(), "test:2: boom");
    EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
    EXPECT_NE(e.traceback().find("inner"), std::string::npos);
    EXPECT_NE(e.traceback().find("test:3"), std::string::npos) << e.traceback();
  }
  // Non-string error objects are described rather than lost.
  Run("function Throws() error({}) end");
  try {
    state.Call("Throws");
    FAIL() << "no exception";
  } catch (const LuaException& e) {
    EXPECT_NE(e.message().find("table"), std::string::npos);
  }
  EXPECT_EQ(lua_gettop(state.L()), 0) << "the stack is balanced after errors";
  EXPECT_EQ(state.Call<int>("math.max", 1, 4), 4) << "and the state goes on";
}

TEST_F(LuaTest, LuaFunctionsBecomeTypedCallbacks) {
  Run(R"lua(
    c = Test.Counter.New(4)
    assert(c:Apply(function(n) return n * 10 end) == 40)
    local ok, err = pcall(c.Apply, c, function(n) error("in callback") end)
    assert(not ok and err:find("in callback") and err:find("stack traceback"), err)
    ok, err = pcall(c.Apply, c, function(n) return "not a number" end)
    assert(not ok and err:find("bad result"), err)
  )lua");
}

TEST_F(LuaTest, CallbacksHoldTheirFunctionUntilReleased) {
  Run(R"lua(
    calls = 0
    local c = Test.Counter.New(0)
    c:Store(function() calls = calls + 1 end)
    keep = c
  )lua");
  lua_getglobal(state.L(), "keep");
  Counter& c = *engine::lua::CheckClass<Counter>(state.L(), -1);
  lua_pop(state.L(), 1);
  state.Collect();  // the closure was only referenced from the host
  c.stored();
  c.stored();
  EXPECT_EQ(state.Call<int>("tonumber", "0") + 2, 2);
  Run("assert(calls == 2)");

  // Released explicitly: the registry slot is freed and calling throws instead of crashing.
  Run("f = function() return 1 end");
  lua_getglobal(state.L(), "f");
  Function f(state.L(), -1);
  lua_pop(state.L(), 1);
  Function copy = f;
  EXPECT_EQ(copy.Call<int>(), 1);
  f.Release();
  EXPECT_FALSE(f.valid());
  EXPECT_FALSE(copy.valid()) << "releasing drops the reference for every copy";
  EXPECT_THROW(copy.Call(), LuaException);
}

TEST_F(LuaTest, CallbacksOutlivingTheStateAreInert) {
  Run("f = function() return 1 end");
  lua_getglobal(state.L(), "f");
  Function f(state.L(), -1);
  lua_pop(state.L(), 1);
  state.Close();
  EXPECT_FALSE(f.valid());
  EXPECT_THROW(f.Call(), LuaException);
  EXPECT_EQ(state.HeapBytes(), 0u);
  state.Collect();  // a no-op once closed
}

TEST_F(LuaTest, HeapFigureFollowsTheLuaHeap) {
  size_t before = state.HeapBytes();
  Run("big = {} for i = 1, 100000 do big[i] = i end");
  EXPECT_GT(state.HeapBytes(), before + 500000);
  Run("big = nil");
  state.Collect();
  EXPECT_LT(state.HeapBytes(), before + 100000);
}

}  // namespace
}  // namespace testlua
