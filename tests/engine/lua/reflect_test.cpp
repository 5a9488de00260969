// Members reached by name at run time, as the reflection form of Util.CallMethod uses them.
#include "engine/lua/reflect.h"

#include "lua_fixture.h"

namespace testlua {
namespace {

using engine::lua::CallMember;
using engine::lua::MemberAccess;
using engine::lua::MemberError;

// member(target, name, "get" | "call", ...) -> results, or nil and the error text.
int MemberFromLua(lua_State* L) {
  const char* name = luaL_checkstring(L, 2);
  const bool get = std::string_view(luaL_checkstring(L, 3)) == "get";
  // The mode goes first, because removing the name at 2 would shift the mode down from 3.
  // Afterwards the target is at 1 and the call's own arguments start at 2.
  lua_remove(L, 3);
  lua_remove(L, 2);
  // What remains is the target and the arguments: member(c, "Add", "call", 1, 2) starts with five
  // values, keeps three, and so passes nargs = 2.
  const int nargs = lua_gettop(L) - 1;
  try {
    return CallMember(L, 1, name, get ? MemberAccess::GetValue : MemberAccess::Invoke, nargs);
  } catch (const MemberError& e) {
    // Lua takes the top two values as the results, so anything the failed call left lower on the
    // stack does not matter.
    lua_pushnil(L);
    lua_pushstring(L, e.what());
    return 2;
  }
}

class ReflectTest : public LuaTest {
 protected:
  ReflectTest() {
    lua_register(state.L(), "member", &MemberFromLua);
  }
};

TEST_F(ReflectTest, ReadsFieldsAndPropertiesOfObjectsAndClasses) {
  Run(R"(
    local c = Test.Counter.New(3)
    c.name = "apples"
    assert(member(c, "name", "get") == "apples")        -- a field
    assert(member(c, "Count", "get") == 3)              -- a read-only property
    Test.Counter.Limit = 12
    assert(member(Test.Counter, "Limit", "get") == 12)  -- a class-wide field, on the class
    assert(member(Test.Counter, "Max", "get") == 99)
    local v, err = member(c, "nothing", "get")
    assert(v == nil and err:find("no field or property 'nothing'"), err)
    -- members of the instance are not members of the class
    v, err = member(Test.Counter, "name", "get")
    assert(v == nil and err:find("'name'"), err)
  )");
}

TEST_F(ReflectTest, InvokesMethodsWithOverloadsStaticsAndBaseMembers) {
  // The count runs 0, 4, 7, 10: the text overload adds the length of "abc". CreateLeaf is declared
  // to return a Node*, yet Depth exists on Leaf alone, so the lookup has to go by the object's
  // run-time class.
  Run(R"(
    local c = Test.Counter.New(0)
    assert(member(c, "Add", "call", 4) == 4)
    assert(member(c, "Add", "call", 1, 2) == 7)        -- the two-argument overload
    assert(member(c, "Add", "call", "abc") == 10)      -- the text overload
    local made = member(Test.Counter, "Make", "call", 5)
    assert(made.Count == 5)
    -- a static reached through an instance
    assert(member(c, "Make", "call", 6).Count == 6)
    local leaf = Test.Scene.Node.CreateLeaf("l")
    assert(member(leaf, "Describe", "call") == "leaf l")  -- declared on the base, dispatched virtually
    assert(member(leaf, "Depth", "call") == 2)
  )");
}

TEST_F(ReflectTest, FailuresComeBackAsMemberErrors) {
  // Fail throws a std::runtime_error, while MemberFromLua catches MemberError, so getting nil and
  // a text back shows that CallMember converts what the method throws. The empty table fits none
  // of the three Add overloads.
  Run(R"(
    local c = Test.Counter.New(0)
    local v, err = member(c, "Fail", "call")
    assert(v == nil and err:find("counter broke"), err)
    v, err = member(c, "Add", "call", {})
    assert(v == nil and err:find("Add"), err)
    v, err = member(c, "Missing", "call")
    assert(v == nil and err:find("no method 'Missing'"), err)
    v, err = member({}, "Add", "call")
    assert(v == nil and err:find("not a host object"), err)
    v, err = member(42, "Add", "call")
    assert(v == nil and err:find("not a host object"), err)
  )");
}

TEST_F(ReflectTest, DestroyedObjectsAreRefused) {
  // The node is a global on purpose: the second chunk has to reach the same Lua value after the
  // host has destroyed the object.
  Run(R"(
    node = Test.Scene.Node.Create("n")
    assert(member(node, "Describe", "call") == "node n")
  )");
  // The scene still holds its shared_ptr after this call, so the memory stays valid and the
  // refusal below comes from the object's destroyed state, not from a freed object.
  Node::Scene().front()->DestroyNow();
  Run(R"(
    local v, err = member(node, "Describe", "call")
    assert(v == nil and err:find("destroyed"), err)
  )");
}

}  // namespace
}  // namespace testlua
