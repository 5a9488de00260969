/*
 * Keeps the bound classes and carries calls from Lua into C++. Binding functions are gathered
 * first, RunBindings lets them fill the registry, and ResolveBases then links classes to their
 * bases. A call enters through the closure made by PushFunction; Dispatch picks an overload and
 * runs its body, and a thrown exception is worded by the PushError that fits its type. Objects on
 * their way to Lua are wrapped by NewUserdata and can be reused through a weak cache kept in each
 * Lua state, while the listener book is shared by the whole process.
 */
#include "engine/lua/registry.h"
#include <stdexcept>

#include <algorithm>
#include <mutex>

#include "engine/lua/dispatch.h"

namespace engine::lua {

namespace {
// Local to the function so that AddBinding works from static initialisers, whatever order they run
// in.
std::vector<Registry::BindingFn>& Bindings() {
  static std::vector<Registry::BindingFn> fns;
  return fns;
}
std::unordered_map<std::type_index, const ClassInfo*>& DynamicClasses() {
  static std::unordered_map<std::type_index, const ClassInfo*> m;
  return m;
}
// Its address is the registry key; the value is not used.
char kObjectCacheKey;

std::string QualifiedName(const OverloadSet& set) {
  if (!set.owner) return set.name;
  return set.owner->name + "." + set.name;
}

// Overloads taking 0 to 1 and 1 to 3 arguments give 0, 1, 1, 2, 3, which becomes "0, 1, 2 or 3".
std::string Arities(const OverloadSet& set) {
  std::vector<int> counts;
  for (const auto& o : set.overloads)
    for (int n = o.minArgs; n <= o.maxArgs; ++n) counts.push_back(n);
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  std::string s;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (i) s += i + 1 == counts.size() ? " or " : ", ";
    s += std::to_string(counts[i]);
  }
  return s;
}

std::string ArgTypes(lua_State* L, int first) {
  std::string s;
  for (int i = first; i <= lua_gettop(L); ++i) s += (i > first ? ", " : "") + TypeNameAt(L, i);
  return s;
}

using detail::CountError;
using detail::NoOverloadError;

// Filters by argument count, then takes the highest score. A score below 0 means no match, and a
// tie keeps the earlier overload: scores -1, 2, 2 choose the second. Self is not scored. The two
// exceptions keep a wrong count apart from wrong types.
const Overload& Choose(lua_State* L, const OverloadSet& set, int nargs) {
  const int first = set.method ? 2 : 1;
  const Overload* best = nullptr;
  int bestScore = -1;
  int fitting = 0;
  for (const auto& o : set.overloads) {
    if (nargs < o.minArgs || nargs > o.maxArgs) continue;
    ++fitting;
    int s = o.score(L, first);
    if (s > bestScore) {
      best = &o;
      bestScore = s;
    }
  }
  if (fitting == 0) throw CountError{};
  if (!best) throw NoOverloadError{};
  return *best;
}
}  // namespace

Registry& Registry::Global() {
  static Registry r;
  return r;
}

void Registry::AddBinding(BindingFn fn) { Bindings().push_back(fn); }

// ran_ makes repeated calls run just the bindings added since. A binding must not call AddBinding,
// as that could reallocate the vector being walked.
void Registry::RunBindings() {
  for (BindingFn fn : Bindings()) {
    if (std::find(ran_.begin(), ran_.end(), fn) != ran_.end()) continue;
    ran_.push_back(fn);
    fn(*this);
  }
}

// A separate pass, so a class may be bound before its base.
void Registry::ResolveBases() {
  for (auto& c : classes_) {
    if (c->base || !c->pendingBase) continue;
    c->base = c->pendingBase();
    if (!c->base) throw std::logic_error("the base class of " + c->fullName + " is not bound");
  }
}

const ClassInfo* Registry::Find(std::string_view fullName) const {
  for (const auto& c : classes_)
    if (c->fullName == fullName && !c->hidden) return c.get();
  return nullptr;
}

namespace detail {

const ClassInfo* DynamicClass(const std::type_info& type) {
  auto& m = DynamicClasses();
  auto it = m.find(type);
  return it == m.end() ? nullptr : it->second;
}

void RegisterDynamicClass(const std::type_info& type, const ClassInfo* cls) { DynamicClasses()[type] = cls; }

void PushMetatable(lua_State* L, const ClassInfo* cls) {
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    throw std::logic_error("class " + cls->fullName + " is not installed in this Lua state");
  }
}

// Leaves the new userdata on the stack with its payload not yet built. The caller must build it
// while the userdata is still there, because Gc would destroy whatever lies in the payload.
UserdataHeader* NewUserdata(lua_State* L, const ClassInfo* cls, Hold hold, size_t payloadSize) {
  const size_t offset = hold == Hold::Value ? kHeaderSize : kObjectPayloadOffset;
  auto* h = static_cast<UserdataHeader*>(lua_newuserdata(L, offset + payloadSize));
  h->magic = 0;  // not ours until the payload is built
  h->hold = hold;
  h->cls = cls;
  if (hold != Hold::Value) SetObject(h, nullptr);
  void* state = nullptr;
  lua_getallocf(L, &state);
  if (state == cls->metatableState) [[likely]] {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
  } else {
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) [[unlikely]] {
      lua_pop(L, 2);
      throw std::logic_error("class " + cls->fullName + " is not installed in this Lua state");
    }
  }
  lua_setmetatable(L, -2);
  h->magic = kUserdataMagic;
  return h;
}

// Values are weak, so the cache does not keep a userdata alive.
static void PushObjectCache(lua_State* L) {
  lua_pushlightuserdata(L, &kObjectCacheKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &kObjectCacheKey);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes a value only when it returns true. The id alone is not enough: the entry must hold the
// same address and still be alive.
bool PushCachedObject(lua_State* L, int instanceId, const void* object) {
  PushObjectCache(L);
  lua_rawgeti(L, -1, instanceId);
  UserdataHeader* h = ToHeader(L, -1);
  if (h && ObjectOf(h) == object && !IsDead(h)) {
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 2);
  return false;
}

void CacheObject(lua_State* L, int instanceId, int idx) {
  // Copied before the cache is pushed, so a negative idx still points at the right value.
  lua_pushvalue(L, idx);
  PushObjectCache(L);
  lua_insert(L, -2);
  lua_rawseti(L, -2, instanceId);
  lua_pop(L, 1);
}

namespace {
struct ListenerEntry {
  const void* fn;
  int id;
  std::weak_ptr<void> token;
};
std::unordered_map<const void*, std::vector<ListenerEntry>>& ListenerBook() {
  static std::unordered_map<const void*, std::vector<ListenerEntry>> book;
  return book;
}
void Prune(std::vector<ListenerEntry>& v) {
  std::erase_if(v, [](const ListenerEntry& e) { return e.token.expired(); });
}
}  // namespace

void RememberListener(const void* event, const void* fn, int id, const std::shared_ptr<void>& token) {
  static int adds = 0;
  auto& book = ListenerBook();
  // Events that are not used again would keep their expired entries, so each 256th add sweeps the
  // whole book.
  if (++adds % 256 == 0) {
    for (auto it = book.begin(); it != book.end();) {
      Prune(it->second);
      it = it->second.empty() ? book.erase(it) : std::next(it);
    }
  }
  auto& v = book[event];
  Prune(v);
  v.push_back(ListenerEntry{fn, id, token});
}

// Removes one entry per call, oldest first, so a function added twice must be taken twice. When
// nothing is found, id is left as it was.
bool TakeListener(const void* event, const void* fn, int& id) {
  auto& book = ListenerBook();
  auto it = book.find(event);
  if (it == book.end()) return false;
  Prune(it->second);
  for (auto e = it->second.begin(); e != it->second.end(); ++e) {
    if (e->fn == fn) {
      id = e->id;
      it->second.erase(e);
      return true;
    }
  }
  return false;
}

// The book is keyed by address, so without this a new event at the same address would inherit the
// old entries.
void ForgetListeners(const void* event) { ListenerBook().erase(event); }

// Gives a member handed out to Lua a weak tie to its owner instead of keeping it alive. A borrowed
// payload is copied, so a member of a member follows the same outer owner.
BorrowedPayload OwnerOf(lua_State* L, int idx) {
  UserdataHeader* h = ToHeader(L, idx);
  if (!h) return {};
  switch (h->hold) {
    case Hold::Ref: {
      auto* p = static_cast<RefPayload*>(Payload(h));
      return BorrowedPayload{std::weak_ptr<void>(p->weak.lock()), p->object, true};
    }
    case Hold::Shared:
      return BorrowedPayload{std::weak_ptr<void>(*static_cast<std::shared_ptr<void>*>(Payload(h))), nullptr, true};
    case Hold::Borrowed:
      return *static_cast<BorrowedPayload*>(Payload(h));
    case Hold::Value:
      break;
  }
  throw std::logic_error("members of value types cannot be handed out");
}

}  // namespace detail

std::string TypeNameAt(lua_State* L, int idx) {
  if (UserdataHeader* h = ToHeader(L, idx)) return h->cls->name;
  return lua_typename(L, lua_type(L, idx));
}

void ThrowUnbound(const std::type_info& type) {
  throw std::logic_error(std::string("type is not bound to Lua: ") + type.name());
}

// Walks up from the object's own class. Each toBase step adjusts the pointer, since a base part
// may lie at another offset, and the match is tested before the step beyond it.
void* CheckObjectSlow(lua_State* L, int idx, const ClassInfo* target, UserdataHeader* h) {
  if (!h) ThrowExpected(L, idx, target->name);
  if (IsDead(h)) throw DeadObjectError{h->cls->name};
  void* p = ObjectOf(h);
  for (const ClassInfo* c = h->cls; c; c = c->base) {
    if (c == target) return p;
    if (c->toBase) p = c->toBase(p);
  }
  ThrowExpected(L, idx, target->name);
}

void ThrowExpected(lua_State* L, int idx, std::string_view expected) {
  throw ArgError{idx, std::string(expected) + " expected, got " + TypeNameAt(L, idx)};
}

void ThrowNoInteger(lua_State*, int idx) { throw ArgError{idx, "number has no integer representation"}; }

// Every bound function runs through here, so no binding can forget to turn a C++ exception into
// a Lua error. lua_error is raised only after the catch block has ended.
namespace detail {

namespace {
const OverloadSet& SetOf(lua_State* L) {
  return *static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
}
}  // namespace

// Stack index 1 of a method is self, so later indices drop by one: index 3 is reported as argument
// 2 for a method, but as 3 for a plain function.
void PushError(lua_State* L, const ArgError& e) {
  const OverloadSet& set = SetOf(L);
  luaL_where(L, 1);
  if (set.method && e.index == 1)
    lua_pushfstring(L, "calling '%s' on bad self (%s)", QualifiedName(set).c_str(), e.what.c_str());
  else
    lua_pushfstring(L, "bad argument #%d to '%s' (%s)", set.method ? e.index - 1 : e.index, QualifiedName(set).c_str(),
                    e.what.c_str());
  lua_concat(L, 2);
}

void PushError(lua_State* L, const DeadObjectError& e) {
  luaL_where(L, 1);
  lua_pushfstring(L, "attempt to use a destroyed %s", e.className.c_str());
  lua_concat(L, 2);
}

void PushError(lua_State* L, const CountError&) {
  const OverloadSet& set = SetOf(L);
  // Count and self type are read before luaL_where pushes a value. Writing obj.Move(5) instead of
  // obj:Move(5) puts 5 in the self slot, and then naming the bad self tells more than the count.
  const int nargs = lua_gettop(L) - (set.method ? 1 : 0);
  const bool badSelf = set.method && set.owner && MatchObject(L, 1, set.owner) < 0;
  const std::string selfType = badSelf ? TypeNameAt(L, 1) : std::string();
  luaL_where(L, 1);
  if (badSelf) {
    lua_pushfstring(L, "calling '%s' on bad self (%s expected, got %s)", QualifiedName(set).c_str(),
                    set.owner->name.c_str(), selfType.c_str());
  } else {
    lua_pushfstring(L, "wrong number of arguments to '%s' (%s expected, got %d)", QualifiedName(set).c_str(),
                    Arities(set).c_str(), nargs);
  }
  lua_concat(L, 2);
}

void PushError(lua_State* L, const NoOverloadError&) {
  const OverloadSet& set = SetOf(L);
  // Built before luaL_where pushes, because ArgTypes reads up to the top of the stack.
  std::string types = ArgTypes(L, set.method ? 2 : 1);
  luaL_where(L, 1);
  lua_pushfstring(L, "no overload of '%s' takes (%s)", QualifiedName(set).c_str(), types.c_str());
  lua_concat(L, 2);
}

void PushError(lua_State* L, const LuaException& e) { lua_pushstring(L, e.what()); }

void PushError(lua_State* L, const std::exception& e) {
  luaL_where(L, 1);
  lua_pushfstring(L, "%s: %s", QualifiedName(SetOf(L)).c_str(), e.what());
  lua_concat(L, 2);
}

// With top 2, four values on the stack and one result, the text reads "2 values pushed, 1
// returned".
void CheckBalance(lua_State* L, int top, int results) {
  if (lua_gettop(L) != top + results)
    throw std::logic_error("stack unbalanced: " + std::to_string(lua_gettop(L) - top) + " values pushed, " +
                           std::to_string(results) + " returned");
}

}  // namespace detail

// Every bound function runs through here (or through a DirectCall with the same checks), so no
// binding can forget to turn a C++ exception into a Lua error.
int Dispatch(lua_State* L) {
  return detail::Protected(L, [L]() -> int {
    const auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int top = lua_gettop(L);
    const int nargs = top - (set->method ? 1 : 0);
    // A single overload skips scoring, so its count is checked on the next line and wrong types
    // are left to its body.
    const Overload& o = set->overloads.size() == 1 ? set->overloads.front() : Choose(L, *set, nargs);
    if (set->overloads.size() == 1 && (nargs < o.minArgs || nargs > o.maxArgs)) throw detail::CountError{};
    const int results = o.body(L, o);
#ifndef NDEBUG
    detail::CheckBalance(L, top, results);
#endif
    return results;
  });
}

// The closure stores the set's address, not a copy, so the set must stay in place as long as Lua
// can call it. A lone overload with a direct function bypasses Dispatch but keeps the same
// upvalue, which SetOf needs for error texts.
void PushFunction(lua_State* L, const OverloadSet& set) {
  lua_pushlightuserdata(L, const_cast<OverloadSet*>(&set));
  const bool direct = set.overloads.size() == 1 && set.overloads.front().direct;
  lua_pushcclosure(L, direct ? set.overloads.front().direct : &Dispatch, 1);
}

}  // namespace engine::lua
