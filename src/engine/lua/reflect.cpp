/*
 * Finds a member by name along the class chain and calls it through the same bound closure that
 * scripts use, so argument checks and error texts match a direct call. The call is protected, and
 * a Lua error comes back as a MemberError.
 */
#include "engine/lua/reflect.h"

#include <string>

#include "engine/lua/dispatch.h"

namespace engine::lua {

namespace {

// The most derived class that has the name wins, as in Flatten.
template <class M>
const typename M::mapped_type* FindMember(const ClassInfo* c, M ClassInfo::*member, std::string_view name) {
  for (; c; c = c->base) {
    auto it = (c->*member).find(std::string(name));
    if (it != (c->*member).end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

const ClassInfo* ClassAt(lua_State* L, int idx, bool* isType) {
  if (isType) *isType = false;
  if (UserdataHeader* h = ToHeader(L, idx)) return h->cls;
  if (!lua_istable(L, idx) || !lua_getmetatable(L, idx)) return nullptr;
  lua_getfield(L, -1, "__class");
  auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  if (c && isType) *isType = true;
  return c;
}

int CallMember(lua_State* L, int targetIdx, std::string_view name, MemberAccess access, int nargs) {
  // Made absolute because later pushes would shift a negative index.
  targetIdx = targetIdx < 0 ? lua_gettop(L) + targetIdx + 1 : targetIdx;
  bool isType = false;
  const ClassInfo* cls = ClassAt(L, targetIdx, &isType);
  if (!cls) throw MemberError("the target is not a host object or class");
  if (!isType) {
    if (UserdataHeader* h = ToHeader(L, targetIdx); h && IsDead(h))
      throw MemberError("the " + cls->name + " has been destroyed");
  }
  const int firstArg = lua_gettop(L) - nargs + 1;
  const OverloadSet* set = nullptr;
  bool passSelf = false;
  if (access == MemberAccess::GetValue) {
    const Property* p = isType ? FindMember(cls, &ClassInfo::staticProperties, name)
                               : FindMember(cls, &ClassInfo::properties, name);
    if (!p) throw MemberError("no field or property '" + std::string(name) + "'");
    set = &p->get;
    passSelf = !isType;
    lua_settop(L, firstArg - 1);  // a read takes no arguments
    nargs = 0;
  } else {
    if (!isType) {
      set = FindMember(cls, &ClassInfo::methods, name);
      passSelf = set != nullptr;
    }
    // An object also reaches static methods by name, but then it is not passed as self.
    if (!set) set = FindMember(cls, &ClassInfo::statics, name);
    if (!set) throw MemberError("no method '" + std::string(name) + "'");
  }
  const int base = lua_gettop(L) - nargs;  // results go where the arguments were
  PushFunction(L, *set);
  if (passSelf) lua_pushvalue(L, targetIdx);
  for (int i = 0; i < nargs; ++i) lua_pushvalue(L, base + 1 + i);
  if (lua_pcall(L, nargs + (passSelf ? 1 : 0), LUA_MULTRET, 0) != 0) {
    // The text is copied before lua_settop drops the error value, which could then be collected.
    std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error in " + std::string(name);
    lua_settop(L, base);
    throw MemberError(msg);
  }
  // With two arguments and base 3, these sit at 4 and 5 and results start at 6. Removing slot 4
  // twice slides the results down to 4.
  const int results = lua_gettop(L) - (base + nargs);
  for (int i = 0; i < nargs; ++i) lua_remove(L, base + 1);
  return results;
}

}  // namespace engine::lua
