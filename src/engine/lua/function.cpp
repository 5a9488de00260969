/*
 * Keeps Lua values alive for the host and carries calls from the host into Lua. A Reference pins
 * its value in the registry through a Holder that its copies share; a call pushes the traceback
 * handler, the function and the arguments, runs them protected, and restores the stack before it
 * returns or throws. Both rely on StateCore, whose L turns null when the state closes and whose
 * counters let CountingAlloc bound the heap.
 */
#include "engine/lua/function.h"

#include "engine/lua/log.h"

namespace engine::lua {

namespace detail {

namespace {
// "message\nstack traceback:\n..." from the handler, split back into its parts.
LuaException Split(std::string text) {
  static constexpr std::string_view kMarker = "\nstack traceback:";
  auto pos = text.find(kMarker);
  if (pos == std::string::npos) return LuaException(std::move(text), "");
  // Skips only the newline: "boom\nstack traceback:\n..." becomes "boom" and "stack
  // traceback:\n...".
  return LuaException(text.substr(0, pos), text.substr(pos + 1));
}
}  // namespace

void ThrowCallError(lua_State* L, int handlerIdx) {
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  // Null for an error value that is neither string nor number; a table gives "(error object is a
  // table)". The text is copied before the stack is cut, as Lua may free the string once it is
  // popped.
  std::string text = s ? std::string(s, n) : std::string("(error object is a ") + luaL_typename(L, -1) + ")";
  lua_settop(L, handlerIdx - 1);
  throw Split(std::move(text));
}

void ThrowTooDeep(lua_State* L, int handlerIdx, int limit) {
  lua_settop(L, handlerIdx - 1);
  throw LuaException("too many nested calls from the host into Lua (the limit is " + std::to_string(limit) + ")", "");
}

void ReportHeapLimit(StateCore& core) {
  // Cleared so that a later hit is logged again.
  core.heapLimitHit = false;
  Log(LogLevel::Error, "the Lua heap reached its limit of " + std::to_string(core.heapLimit >> 20) +
                           " MB: the script got \"not enough memory\"");
}

void* CountingAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* core = static_cast<StateCore*>(ud);
  if (!ptr) osize = 0;  // a new block has no old size
  // Only growth can be refused; frees and shrinks pass. With a limit of 1000 and 900 in use,
  // growing a block from 50 to 150 just fits, while 50 to 151 fails and leaves the old block
  // intact.
  if (nsize > osize && core->heapLimit && core->callDepth > 0 && core->heapBytes + (nsize - osize) > core->heapLimit) {
    core->heapLimitHit = true;
    return nullptr;
  }
  void* p = core->baseAlloc(core->baseAllocData, ptr, osize, nsize);
  // A failed request leaves the count alone, since the old block still exists. The comparison
  // keeps the unsigned subtraction from wrapping.
  if (p || nsize == 0) core->heapBytes = (core->heapBytes > osize ? core->heapBytes - osize : 0) + nsize;
  return p;
}

}  // namespace detail

Reference::Holder::~Holder() { Unref(); }

void Reference::Holder::Unref() {
  // Makes a second call harmless: after Release() the destructor comes here again, and freeing a
  // slot twice could release one that now belongs to another reference.
  if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
  if (core && core->L) luaL_unref(core->L, LUA_REGISTRYINDEX, ref);
  ref = LUA_NOREF;
}

Reference::Reference(lua_State* L, int idx) {
  h_ = std::make_shared<Holder>();
  auto core = detail::CoreOf(L);
  h_->core = std::move(core);
  h_->type = lua_type(L, idx);
  h_->id = lua_topointer(L, idx);
  // luaL_ref pops what it stores, so it gets a copy and the caller's stack stays as it was.
  lua_pushvalue(L, idx);
  h_->ref = luaL_ref(L, LUA_REGISTRYINDEX);
}


bool Reference::valid() const { return LiveCore() != nullptr; }


void Reference::Release() {
  if (h_) h_->Unref();
  h_.reset();
}

lua_State* Reference::state() const {
  auto* c = LiveCore();
  return c ? c->L : nullptr;
}

bool Reference::Push(lua_State* L) const {
  if (!LiveCore()) {
    lua_pushnil(L);
    return false;
  }
  // L may be a coroutine of the state, as its threads share one registry.
  lua_rawgeti(L, LUA_REGISTRYINDEX, h_->ref);
  return true;
}

Function::Function(lua_State* L, int idx) : Reference(L, idx) {}

void Function::ThrowReleased() { throw LuaException("attempt to call a released Lua function", ""); }

std::vector<Value> Function::CallValues(std::span<const Value> args) const {
  detail::StateCore* c = LiveCore();
  if (!c) [[unlikely]]
    ThrowReleased();
  return detail::CallValuesRef(c, c->L, c->handlerRef, h_->ref, args);
}

namespace detail {
std::vector<Value> CallValuesRef(StateCore* core, lua_State* L, int handlerRef, int ref, std::span<const Value> args) {
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  // Pushing a host value may throw; the handler, the function and the arguments pushed so far must
  // not stay behind.
  try {
    for (const auto& a : args) a.Push(L);
  } catch (...) {
    lua_settop(L, top);
    throw;
  }
  ProtectedCall(core, L, top + 1, static_cast<int>(args.size()), LUA_MULTRET);
  std::vector<Value> out;
  const int last = lua_gettop(L);
  if (last > top + 1) out.reserve(static_cast<size_t>(last - top - 1));
  // The handler stays at top + 1 and the results replace the function above it. With top 3 and two
  // results, the handler is at 4, last is 6, and slots 5 and 6 are read.
  for (int i = top + 2; i <= last; ++i) out.push_back(Value::FromStack(L, i));
  lua_settop(L, top);
  return out;
}
}  // namespace detail

const std::string& Value::asString() const {
  // A static, so the reference returned for a non-string stays valid.
  static const std::string kEmpty;
  return isString() ? std::get<std::string>(v_) : kEmpty;
}

const Reference& Value::asReference() const {
  static const Reference kNone;
  return isReference() ? std::get<Reference>(v_) : kNone;
}

Value Value::FromStack(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return {};
    case LUA_TBOOLEAN:
      return Value(lua_toboolean(L, idx) != 0);
    case LUA_TNUMBER:
      return Value(static_cast<double>(lua_tonumber(L, idx)));
    case LUA_TSTRING: {
      // Numbers were handled above, so lua_tolstring cannot convert the stack slot in place here.
      // The explicit length keeps embedded zeros.
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return Value(std::string(s, n));
    }
    default:
      return Value(Reference(L, idx));
  }
}

void Value::Push(lua_State* L) const {
  std::visit(
      [L](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // A released reference still pushes nil, so the argument count CallValuesRef passes on
        // stays right. The last branch runs the host value's pusher anew at each use.
        if constexpr (std::is_same_v<V, std::monostate>)
          lua_pushnil(L);
        else if constexpr (std::is_same_v<V, bool>)
          lua_pushboolean(L, v);
        else if constexpr (std::is_same_v<V, double>)
          lua_pushnumber(L, v);
        else if constexpr (std::is_same_v<V, std::string>)
          lua_pushlstring(L, v.data(), v.size());
        else if constexpr (std::is_same_v<V, Reference>)
          v.Push(L);
        else
          (*v)(L);
      },
      v_);
}

}  // namespace engine::lua
