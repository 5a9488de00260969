// Lays a registry out in a Lua state: one metatable per class (kept in the registry under the
// class's address) and one class table at the class's namespace path.
#include <map>

#include "engine/lua/dispatch.h"

namespace engine::lua {

namespace {

// Index and newindex functions are Lua closures so the JIT can follow member lookups.
constexpr const char* kAccessorFactory = R"lua(
local mode, cname, methods, getters, setters = ...
local rawset, tostring, error = rawset, tostring, error
if mode == "instance" then
  local function index(self, k)
    local m = methods[k]
    if m ~= nil then return m end
    local g = getters[k]
    if g ~= nil then return g(self) end
    return nil
  end
  local function newindex(self, k, v)
    local s = setters[k]
    if s ~= nil then return s(self, v) end
    if getters[k] ~= nil or methods[k] ~= nil then
      error("'" .. tostring(k) .. "' of '" .. cname .. "' is read-only", 2)
    end
    error("'" .. cname .. "' has no member '" .. tostring(k) .. "'", 2)
  end
  return index, newindex
elseif mode == "static" then
  local function index(t, k)
    local g = getters[k]
    if g ~= nil then return g() end
    return methods[k]
  end
  local function newindex(t, k, v)
    local s = setters[k]
    if s ~= nil then return s(v) end
    if getters[k] ~= nil then error("'" .. tostring(k) .. "' of '" .. cname .. "' is read-only", 2) end
    rawset(t, k, v)
  end
  return index, newindex
elseif mode == "enum" then
  local function newindex(t, k, v)
    error("'" .. tostring(k) .. "' of '" .. cname .. "' is read-only", 2)
  end
  return methods, newindex
else -- "call": calling the class table constructs
  local new = methods
  return function(_, ...) return new(...) end
end
)lua";

// Collects one kind of member along the base chain, bases first, so a derived member overwrites an
// inherited one of the same name. The pointers lead into the ClassInfo maps, which must not change
// while out is in use.
template <class M>
void Flatten(const ClassInfo* c, M ClassInfo::*member, std::map<std::string, const typename M::mapped_type*>& out) {
  if (c->base) Flatten(c->base, member, out);
  for (const auto& [name, v] : c->*member) out[name] = &v;
}

// Lua owns the userdata's memory, so this runs the payload's destructor in place and frees nothing
// itself. The branch taken must match the type built there, and hold is what tells the types
// apart.
int Gc(lua_State* L) {
  UserdataHeader* h = ToHeader(L, 1);
  if (!h) return 0;
  h->magic = 0;
  void* payload = Payload(h);
  switch (h->hold) {
    case Hold::Value:
      if (h->cls->destroyValue) h->cls->destroyValue(payload);
      break;
    case Hold::Shared:
      static_cast<std::shared_ptr<void>*>(payload)->~shared_ptr();
      break;
    case Hold::Ref:
      static_cast<RefPayload*>(payload)->~RefPayload();
      break;
    case Hold::Borrowed:
      static_cast<BorrowedPayload*>(payload)->~BorrowedPayload();
      break;
  }
  return 0;
}

int ToString(lua_State* L) {
  UserdataHeader* h = ToHeader(L, 1);
  if (!h) {
    lua_pushstring(L, "userdata");
  } else if (IsDead(h)) {
    lua_pushfstring(L, "%s: destroyed", h->cls->name.c_str());
  } else if (h->hold == Hold::Ref) {
    lua_pushfstring(L, "%s: %s", h->cls->name.c_str(), static_cast<RefPayload*>(Payload(h))->object->Name().c_str());
  } else {
    lua_pushfstring(L, "%s: %p", h->cls->name.c_str(), ObjectOf(h));
  }
  return 1;
}

// Handles to the same object are equal; so are two handles to destroyed objects.
int Eq(lua_State* L) {
  UserdataHeader* a = ToHeader(L, 1);
  UserdataHeader* b = ToHeader(L, 2);
  bool eq = false;
  if (a && b) {
    bool da = IsDead(a), db = IsDead(b);
    eq = (da && db) || (!da && !db && ObjectOf(a) == ObjectOf(b));
  }
  lua_pushboolean(L, eq);
  return 1;
}

int IsNull(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushboolean(L, 1);
  } else {
    UserdataHeader* h = ToHeader(L, 1);
    lua_pushboolean(L, h && IsDead(h));
  }
  return 1;
}

// Pushes the table at a dotted path below _G, creating the tables on the way.
void PushPath(lua_State* L, const std::string& path) {
  // One table stays on the stack: the child is pushed, then lua_remove takes out its parent. For
  // "A.Bc" the first round takes "A" and moves start to 2; the second finds no dot, takes "Bc" and
  // returns. A value on the path that is not a table is replaced.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    lua_getfield(L, -1, part.c_str());
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, part.c_str());
    }
    lua_remove(L, -2);
    if (dot == std::string::npos) return;
    start = dot + 1;
  }
}

template <class Map>
void PushFunctionTable(lua_State* L, const Map& sets) {
  lua_createtable(L, 0, static_cast<int>(sets.size()));
  for (const auto& [name, set] : sets) {
    PushFunction(L, *set);
    lua_setfield(L, -2, name.c_str());
  }
}

// Pushes the getters table, then the setters table (read-only properties have no setter).
void PushPropertyTables(lua_State* L, const std::map<std::string, const Property*>& props) {
  lua_newtable(L);
  const int getters = lua_gettop(L);
  lua_newtable(L);
  const int setters = lua_gettop(L);
  for (const auto& [name, p] : props) {
    PushFunction(L, p->get);
    lua_setfield(L, getters, name.c_str());
    if (!p->readOnly()) {
      PushFunction(L, p->set);
      lua_setfield(L, setters, name.c_str());
    }
  }
}

// The chunk is compiled once and run per class, so each pair of closures has its own upvalues. The
// table indices must be absolute, since every push moves the top. The results arrive as index,
// then newindex on top, which is why callers store __newindex first.
void PushAccessors(lua_State* L, int factory, const char* mode, const ClassInfo& c, int methods, int getters,
                   int setters) {
  lua_pushvalue(L, factory);
  lua_pushstring(L, mode);
  lua_pushstring(L, c.name.c_str());
  lua_pushvalue(L, methods);
  lua_pushvalue(L, getters);
  lua_pushvalue(L, setters);
  lua_call(L, 5, 2);
}

// Builds the metatable for objects of c with inherited members flattened in, and leaves the
// methods table on top, where InstallClassTable expects it just below the class table.
void InstallInstanceSide(lua_State* L, int factory, const ClassInfo& c) {
  std::map<std::string, const OverloadSet*> methods, metas;
  std::map<std::string, const Property*> props;
  Flatten(&c, &ClassInfo::methods, methods);
  Flatten(&c, &ClassInfo::metamethods, metas);
  Flatten(&c, &ClassInfo::properties, props);

  lua_newtable(L);  // metatable
  const int mt = lua_gettop(L);
  PushFunctionTable(L, methods);
  const int methodsIdx = lua_gettop(L);
  PushPropertyTables(L, props);
  const int getters = lua_gettop(L) - 1;
  const int setters = lua_gettop(L);
  PushAccessors(L, factory, "instance", c, methodsIdx, getters, setters);
  lua_setfield(L, mt, "__newindex");
  if (props.empty()) {
    lua_pop(L, 1);
    lua_pushvalue(L, methodsIdx);  // no properties: plain table lookups are fastest
  }
  lua_setfield(L, mt, "__index");
  if (c.kind != ClassKind::Value || c.destroyValue) {
    lua_pushcfunction(L, &Gc);
    lua_setfield(L, mt, "__gc");
  }
  lua_pushcfunction(L, &ToString);
  lua_setfield(L, mt, "__tostring");
  // A value userdata holds its own copy, so comparing addresses would call equal values different;
  // a value type has to bring its own __eq.
  if (c.kind != ClassKind::Value) {
    lua_pushcfunction(L, &Eq);
    lua_setfield(L, mt, "__eq");
  }
  // Comes after the defaults so that a class's own __tostring or __eq replaces them; __name and
  // __metatable are set later and cannot be replaced this way.
  for (const auto& [name, set] : metas) {
    PushFunction(L, *set);
    lua_setfield(L, mt, name.c_str());
  }
  lua_pushstring(L, c.fullName.c_str());
  lua_setfield(L, mt, "__name");
  lua_pushliteral(L, "host");
  lua_setfield(L, mt, "__metatable");

  // Stored twice: under the class address, which works in whichever state it was installed, and as
  // an integer ref, which spares NewUserdata the lookup by address but fits one state only.
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
  lua_pushvalue(L, mt);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, mt);
  c.metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  // The allocator's user data stands for the state, as its coroutines all share it. Installing
  // into a second state overwrites ref and mark, and the first state then falls back to the lookup
  // by address.
  lua_getallocf(L, &c.metatableState);
  // Leaves the methods table for the class table.
  lua_settop(L, methodsIdx);
  lua_remove(L, mt);
}

void InstallClassTable(lua_State* L, int factory, const ClassInfo& c, bool hasInstances) {
  PushPath(L, c.fullName);
  const int t = lua_gettop(L);
  const int methodsIdx = t - 1;  // pushed by InstallInstanceSide, or nil
  // The values sit in a table behind the metatable, not in the class table itself, so assigning to
  // an existing name also reaches __newindex and raises an error.
  if (c.kind == ClassKind::Enum) {
    lua_newtable(L);
    const int values = lua_gettop(L);
    for (const auto& [name, v] : c.enumValues) {
      lua_pushinteger(L, v);
      lua_setfield(L, values, name.c_str());
    }
    lua_newtable(L);
    PushAccessors(L, factory, "enum", c, values, values, values);
    lua_setfield(L, -3, "__newindex");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, t);
    lua_settop(L, t);
    return;
  }
  std::map<std::string, const OverloadSet*> statics;
  std::map<std::string, const Property*> props;
  Flatten(&c, &ClassInfo::statics, statics);
  Flatten(&c, &ClassInfo::staticProperties, props);
  for (const auto& [name, set] : statics) {
    PushFunction(L, *set);
    lua_setfield(L, t, name.c_str());
  }
  lua_newtable(L);  // metatable
  const int mt = lua_gettop(L);
  if (!c.constructors.overloads.empty()) {
    PushFunction(L, c.constructors);
    lua_pushvalue(L, -1);
    lua_setfield(L, t, "New");
    lua_pushvalue(L, factory);
    lua_pushliteral(L, "call");
    lua_pushstring(L, c.name.c_str());
    // At -4 lies the constructor, below factory, mode and name. The closure drops the class table
    // that __call passes first, so Foo(1, 2) runs new(1, 2).
    lua_pushvalue(L, -4);
    lua_call(L, 3, 1);
    lua_setfield(L, mt, "__call");
    lua_pop(L, 1);
  }
  PushPropertyTables(L, props);
  const int getters = lua_gettop(L) - 1;
  const int setters = lua_gettop(L);
  if (!hasInstances) {
    lua_newtable(L);
    lua_replace(L, methodsIdx);
  }
  // Static getters are tried before the instance methods, which are reachable here too, so a
  // script can write Class.Method(object).
  PushAccessors(L, factory, "static", c, methodsIdx, getters, setters);
  lua_setfield(L, mt, "__newindex");
  lua_setfield(L, mt, "__index");
  lua_pushstring(L, c.fullName.c_str());
  lua_setfield(L, mt, "__name");
  // ClassAt reads this to tell a class table from an ordinary one.
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(&c));
  lua_setfield(L, mt, "__class");
  lua_pushvalue(L, mt);
  lua_setmetatable(L, t);
  lua_settop(L, t);
}

}  // namespace

// Must run while L is still open. A later state could get the same allocator address, and a
// leftover mark would make NewUserdata use a stale ref in it. Classes last installed in another
// state are left alone.
void Uninstall(lua_State* L, const Registry& registry) {
  void* state = nullptr;
  lua_getallocf(L, &state);
  for (const auto& c : registry.classes()) {
    if (c->metatableState != state) continue;
    c->metatableState = nullptr;
    c->metatableRef = -1;
  }
}

// Bases must be resolved before this, since Flatten follows base and would miss the members of one
// still pending. The factory keeps a fixed stack slot during the loop, and the stack ends as it
// began.
void Install(lua_State* L, const Registry& registry) {
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, kAccessorFactory, std::char_traits<char>::length(kAccessorFactory), "=accessors") != 0)
    throw std::logic_error(lua_tostring(L, -1));
  const int factory = lua_gettop(L);
  for (const auto& cp : registry.classes()) {
    const ClassInfo& c = *cp;
    const bool instances = c.kind != ClassKind::Enum;
    // An enum has no methods table; the nil fills the slot that InstallClassTable expects below
    // its own table.
    if (instances)
      InstallInstanceSide(L, factory, c);
    else
      lua_pushnil(L);
    // A hidden class still has its metatable, so its objects can be pushed, but it gets no table
    // for scripts to find.
    if (!c.hidden) InstallClassTable(L, factory, c, instances);
    lua_settop(L, factory);
  }
  lua_pushcfunction(L, &IsNull);
  lua_setglobal(L, "IsNull");
  lua_settop(L, top);
}

}  // namespace engine::lua
