// The class registry as scripts see it: placement, overloads, properties, statics, enumerations,
// events, value types, engine object lifetime, and the errors of each.
#include "lua_fixture.h"

namespace testlua {
namespace {

// Each part of a dotted name becomes a nested table, and an enumeration is a table of numbers.
TEST_F(LuaTest, ClassesSitUnderTheirNamespacePaths) {
  Run(R"lua(
    assert(type(Test) == "table" and type(Test.Counter) == "table")
    assert(type(Test.Scene.Node) == "table" and type(Test.Scene.Leaf) == "table")
    assert(type(Vec3) == "table", "a class without namespace is a global")
    assert(Test.Kind.Small == 1 and Test.Kind.Large == 2)
  )lua");
}

// The count is carried from call to call: 1 + 2 = 3, then + 10 + 20 = 33, then + 4 for the length
// of "abcd" = 37. "7" adds its length 1, not its numeric value, and gives 38 although the step is
// already 3. Add(1) then uses that step and reaches 41.
TEST_F(LuaTest, OverloadsAreChosenByArgumentCountAndType) {
  Run(R"lua(
    local c = Test.Counter.New(1)
    assert(c:Add(2) == 3, "Add(int)")
    assert(c:Add(10, 20) == 33, "Add(int, int)")
    assert(c:Add("abcd") == 37, "Add(string) beats the numeric-string fit")
    c.step = 3
    assert(c:Add("7") == 38, "a string stays a string")
    assert(c:Add(1) == 41, "Add(int) uses the field written from Lua")
    local d = Test.Counter(5)
    assert(d.Count == 5, "calling the class table constructs")
    assert(Test.Counter.Add(d, 1) == 6, "methods are reachable through the class table")
  )lua");
}

// The instance count is static and shared by all counters, so the test compares it with a value
// read just before and not with a fixed number.
TEST_F(LuaTest, PropertiesFieldsAndStatics) {
  Run(R"lua(
    local c = Test.Counter.New(7)
    assert(c.Count == 7 and c.name == "counter" and c.tag == "fixed")
    c.name = "renamed"
    assert(c.name == "renamed")
    assert(c.kind == Test.Kind.Large)
    assert(c.missing == nil, "unknown members read as nil")
    assert(Test.Counter.Max == 99)
    local before = Test.Counter.Instances
    local made = Test.Counter.Make(3)
    assert(Test.Counter.Instances == before + 1 and made.Count == 3)
    Test.Counter.Limit = 42
  )lua");
  // The write from Lua has to reach the C++ static itself, not a copy in the class table.
  EXPECT_EQ(Counter::limit, 42);
  // The static outlives this test, so it is put back for the tests that run later.
  Counter::limit = 10;
}

// Reading a missing member gives nil, but writing one is an error, so a misspelt name in an
// assignment does not pass unnoticed.
TEST_F(LuaTest, WritesThatAreRefused) {
  struct Case {
    const char* code;
    const char* error;
  };
  // A class tells a read-only member from an unknown one. An enumeration refuses both with the
  // read-only message, even for Huge, which it does not have.
  const Case cases[] = {
      {"Test.Counter.New(1).Count = 3", "'Count' of 'Counter' is read-only"},
      {"Test.Counter.New(1).tag = 'x'", "'tag' of 'Counter' is read-only"},
      {"Test.Counter.New(1).nothing = 1", "'Counter' has no member 'nothing'"},
      {"Test.Counter.Max = 1", "'Max' of 'Counter' is read-only"},
      {"Test.Counter.Instances = 1", "'Instances' of 'Counter' is read-only"},
      {"Test.Kind.Small = 5", "'Small' of 'Kind' is read-only"},
      {"Test.Kind.Huge = 5", "'Huge' of 'Kind' is read-only"},
  };
  // The code runs a second time to print the error it gave, but only when the check fails.
  for (const auto& c : cases) EXPECT_NE(ErrorOf(c.code).find(c.error), std::string::npos) << c.code << "\n" << ErrorOf(c.code);
}

// The whole message is compared, with the "test:1:" prefix that points at the calling script line,
// so any change of wording must be made here too.
TEST_F(LuaTest, WrongArgumentsNameTheClassTheMethodAndTheArgument) {
  struct Case {
    const char* code;
    const char* error;
  };
  // Self is not counted as an argument: Set() called with a colon got 0, and the first value after
  // self is #1. A dot call passes its first value as self, which is why Set(5) complains about a
  // number in that place. Vec3.Add counts both operands, so the wrong second one is #2.
  const Case cases[] = {
      {"Test.Counter.New(1):Set('x')", "test:1: bad argument #1 to 'Counter.Set' (number expected, got string)"},
      {"Test.Counter.New(1):Set()", "test:1: wrong number of arguments to 'Counter.Set' (1 expected, got 0)"},
      {"Test.Counter.New(1):Set(1, 2)", "test:1: wrong number of arguments to 'Counter.Set' (1 expected, got 2)"},
      {"Test.Counter.New(1):Add(1, 2, 3)", "test:1: wrong number of arguments to 'Counter.Add' (1 or 2 expected, got 3)"},
      {"Test.Counter.New(1):Add({})", "test:1: no overload of 'Counter.Add' takes (table)"},
      {"Test.Counter.New(1).Set(5)", "test:1: calling 'Counter.Set' on bad self (Counter expected, got number)"},
      {"Test.Counter.New(1).Set(Vec3.New(1,2,3), 1)", "test:1: calling 'Counter.Set' on bad self (Counter expected, got Vec3)"},
      {"Vec3.Add(Vec3(1,2,3), Test.Counter.New(1))", "test:1: bad argument #2 to 'Vec3.Add' (Vec3 expected, got Counter)"},
      {"Test.Counter.New(1):Apply(5)", "test:1: bad argument #1 to 'Counter.Apply' (function expected, got number)"},
      {"Test.Counter.New(1):Fail()", "test:1: Counter.Fail: counter broke"},
      {"Test.Counter.New(1):Fail(1)", "test:1: wrong number of arguments to 'Counter.Fail' (0 expected, got 1)"},
      {"Test.Counter.New(1).Fail()", "test:1: calling 'Counter.Fail' on bad self (Counter expected, got no value)"},
      {"Test.Counter.Make('x')", "test:1: bad argument #1 to 'Counter.Make' (number expected, got string)"},
  };
  // Here equality replaces the substring search used for refused writes, so text added before or
  // after the message fails too.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
}

// Reset treats a missing argument and an explicit nil alike. Echo returns its arguments followed
// by their number, so Echo("x", 2) gives three results and Echo() gives just one, the count 0.
TEST_F(LuaTest, OptionalParametersAndSequences) {
  Run(R"lua(
    local c = Test.Counter.New(5)
    c:Reset()
    assert(c.Count == 0, "a trailing optional parameter may be left out")
    c:Reset(nil)
    c:Reset(4)
    assert(c.Count == 4)
    assert(c:Sum({1, 2, 3}) == 6)
    local r = c:Range(3)
    assert(#r == 3 and r[3] == 3, "arrays come back as sequences")
    -- a function reading its own arguments, with as many results as it pushed
    local a, b, n = Test.Counter.Echo("x", 2)
    assert(a == "x" and b == 2 and n == 2)
    assert(select("#", Test.Counter.Echo()) == 1 and Test.Counter.ArgCount(1, 2, 3) == 3)
  )lua");
  // Two positions are reported: the table is argument #1, and the bad value is element 2, counted
  // from 1 as in Lua.
  EXPECT_EQ(ErrorOf("Test.Counter.New(1):Sum({1, 'x'})"),
            "test:1: bad argument #1 to 'Counter.Sum' (element 2: number expected, got string)");
}

// Fail is fetched with a dot and given c as its self, because pcall takes a function and its
// arguments. The later Add returning 1 + 1 = 2 shows that the failed call left the count alone.
TEST_F(LuaTest, ErrorsAreCatchableAndTheStateStaysUsable) {
  Run(R"lua(
    local c = Test.Counter.New(1)
    local ok, err = pcall(c.Fail, c)
    assert(not ok and err:find("counter broke"))
    assert(c:Add(1) == 2)
  )lua");
}

// Plain assignment shares one userdata, so writing a.x shows through b. Add and the + operator
// build new values and leave a.z at 2. Equality compares components, so two separate vectors can
// be equal.
TEST_F(LuaTest, ValueTypesAreCopied) {
  Run(R"lua(
    local a = Vec3.New(1, 2, 2)
    assert(a:Length() == 3)
    local b = a
    local c = Vec3.Add(a, Vec3(1, 1, 1))
    assert(c.x == 2 and c.y == 3 and c.z == 3)
    local d = a + Vec3(0, 0, 1)
    assert(d.z == 3 and a.z == 2, "operators make new values")
    a.x = 10
    assert(b.x == 10, "same userdata")
    assert(Vec3(1, 2, 3) == Vec3(1, 2, 3), "equality by value")
  )lua");
}

TEST_F(LuaTest, EventsTakeAndDropLuaListeners) {
  // This counter is a local C++ object that the collector must not free, so it is pushed as
  // borrowed.
  Counter counter;
  lua_State* L = state.L();
  engine::lua::PushBorrowed(L, &counter);
  lua_setglobal(L, "counter");
  // RemoveListener has to find the same Lua function that was added. After a is removed, the
  // second Set reaches b alone, which gives a1, b1, b2 in the order of adding.
  Run(R"lua(
    seen = {}
    local function a(n) seen[#seen + 1] = "a" .. n end
    local function b(n) seen[#seen + 1] = "b" .. n end
    counter.onChanged:AddListener(a)
    counter.onChanged:AddListener(b)
    counter:Set(1)
    assert(counter.onChanged:RemoveListener(a))
    assert(not counter.onChanged:RemoveListener(a), "removing twice finds nothing")
    counter:Set(2)
    assert(table.concat(seen, ",") == "a1,b1,b2", table.concat(seen, ","))
  )lua");
  // The count is read on the C++ side, which shows that the removal took the listener out of the
  // event itself.
  EXPECT_EQ(counter.onChanged.ListenerCount(), 1u);
  // Raised from C++, the Lua listener still runs.
  counter.onChanged.Invoke(3);
  Run("assert(seen[#seen] == 'b3')");
  counter.onChanged.RemoveAllListeners();
}

// If listeners were remembered by the event's address alone, a new event in the same place would
// inherit the old one's entries. The test forces that reuse and does not wait for an allocator to
// produce it.
TEST_F(LuaTest, ARemovedListenerIsNotConfusedWithOneOfALaterEventAtTheSameAddress) {
  // Raw aligned storage with placement new guarantees the same address twice. Nothing destroys the
  // objects automatically, so each destructor is called by hand.
  alignas(Counter) unsigned char storage[sizeof(Counter)];
  auto* first = new (storage) Counter;
  engine::lua::PushBorrowed(state.L(), first);
  lua_setglobal(state.L(), "first");
  Run("f = function() end; first.onChanged:AddListener(f)");
  // The first counter goes away with f still attached. The Lua global that refers to it must not
  // be used from here on.
  first->~Counter();
  auto* slot = new (storage) Counter;  // same storage, new event
  engine::lua::PushBorrowed(state.L(), slot);
  lua_setglobal(state.L(), "second");
  // Another function is added first, so the new event has a listener that a mistaken match could
  // remove.
  Run(R"lua(
    second.onChanged:AddListener(function() end)
    assert(not second.onChanged:RemoveListener(f), "f never listened to this event")
  )lua");
  // The count must still be 1: the refused removal may not touch the listener that belongs to this
  // event.
  EXPECT_EQ(slot->onChanged.ListenerCount(), 1u);
  slot->~Counter();
}

// A destroyed node is not nil in Lua: the variable keeps its userdata, so scripts must ask IsNull.
// The event is fetched while the node is alive, since n.onRenamed could not be read afterwards,
// and it has to go dead along with its node.
TEST_F(LuaTest, DestroyedEngineObjectsReadAsDead) {
  Run(R"lua(
    local n = Test.Scene.Node.Create("hero")
    assert(n.name == "hero" and n:Describe() == "node hero")
    assert(not IsNull(n))
    local evt = n.onRenamed
    Test.Scene.Node.Destroy(n)
    assert(IsNull(n), "a destroyed object reads as dead")
    assert(tostring(n) == "Node: destroyed")
    local ok, err = pcall(function() return n.name end)
    assert(not ok and err:find("attempt to use a destroyed Node"), err)
    ok, err = pcall(function() n:Describe() end)
    assert(not ok and err:find("attempt to use a destroyed Node"), err)
    ok, err = pcall(function() evt:AddListener(print) end)
    assert(not ok and err:find("attempt to use a destroyed Event"), err)
    ok, err = pcall(Test.Scene.Node.Destroy, n)
    assert(not ok and err:find("destroyed Node"), "passing it to the host is an error too")
  )lua");
}

// The class a script sees follows the object's real type, not the C++ type through which it was
// handed over. One object must also give one Lua value, or it could not serve reliably as a table
// key.
TEST_F(LuaTest, EngineObjectsKeepTheirIdentityAndMostDerivedClass) {
  Run(R"lua(
    local leaf = Test.Scene.Node.CreateLeaf("l")
    assert(leaf:Depth() == 2, "pushed as a Node, seen as a Leaf")
    assert(leaf:Describe() == "leaf l", "the virtual call reaches the override")
    leaf.name = "m"
    assert(leaf.name == "m", "base properties are inherited")
  )lua");
  // The same object pushed twice is the same Lua value.
  auto& node = *Node::Scene().front();
  engine::lua::PushObject(state.L(), &node);
  engine::lua::PushObject(state.L(), &node);
  // Raw comparison skips any __eq metamethod, so it passes only when both stack slots hold the
  // same userdata.
  EXPECT_TRUE(lua_rawequal(state.L(), -1, -2));
  // Both pushed values are taken off again, so the Lua stack is as it was before.
  lua_pop(state.L(), 2);
}

// A yield inside the callback would have to cross the running C++ call to Apply, so it is an
// error. Between host calls a yield is fine: the coroutine first hands out the 5 its listener saw,
// and after resuming Apply returns 5 * 3 = 15.
TEST_F(LuaTest, BindingsWorkInsideCoroutines) {
  Run(R"lua(
    local c = Test.Counter.New(2)
    local co = coroutine.create(function()
      local r = c:Apply(function(n) coroutine.yield(n) return n + 1 end)
      return r
    end)
    local ok, err = coroutine.resume(co)
    assert(not ok and err:find("yield"), "a host call cannot be yielded across: " .. tostring(err))
    co = coroutine.create(function(x)
      local seen = 0
      c.onChanged:AddListener(function(n) seen = n end)
      c:Set(x)
      coroutine.yield(seen)
      return c:Apply(function(n) return n * 3 end)
    end)
    local ok1, v1 = coroutine.resume(co, 5)
    local ok2, v2 = coroutine.resume(co)
    assert(ok1 and v1 == 5 and ok2 and v2 == 15, tostring(v1) .. " " .. tostring(v2))
  )lua");
}

TEST_F(LuaTest, ObjectsMadeByLuaLiveUntilCollected) {
  // A weak pointer lets the test watch the node without becoming one of its owners.
  std::weak_ptr<engine::Object> watch;
  Run("owned = Test.Scene.Node.Own('mine')");
  lua_getglobal(state.L(), "owned");
  // The shared pointer returned here is a temporary that ends with this statement, so C++ keeps no
  // ownership.
  watch = engine::lua::Stack<std::shared_ptr<Node>>::Get(state.L(), -1);
  // The value must leave the stack as well; otherwise it would stay reachable and the last
  // collection could not free it.
  lua_pop(state.L(), 1);
  // The global still refers to the node, so a full collection must leave it alive.
  state.Collect();
  EXPECT_FALSE(watch.expired());
  Run("owned = nil");
  state.Collect();
  EXPECT_TRUE(watch.expired());
}

// Each counter is reachable only from a loop local that ends with its iteration, so all 50 are
// garbage once the loop is done.
TEST_F(LuaTest, LuaOwnedHostObjectsAreFreedByTheCollector) {
  // The count is static and may include counters from elsewhere, so the test expects a return to
  // this value and not to zero.
  int before = Counter::instances;
  Run("for i = 1, 50 do local c = Test.Counter.New(i) end");
  state.Collect();
  EXPECT_EQ(Counter::instances, before);
}

}  // namespace
}  // namespace testlua
