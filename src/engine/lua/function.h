// Lua values held by the host: references into the registry, Lua functions as typed callbacks,
// and a dynamic value for calls whose arguments are only known at run time.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/lua/stack.h"

namespace engine::lua {

namespace detail {
// What a reference needs of its state; outlives the state so late releases are harmless.
struct StateCore : std::enable_shared_from_this<StateCore> {
  lua_State* L = nullptr;  // null once the state is closed
  int handlerRef = LUA_NOREF;
  // Calls from the host into Lua running now, nested. Each level costs native stack (a script
  // can recurse through host functions), so past the bound a call fails with a Lua error.
  int callDepth = 0;
  int maxCallDepth = 100;
  // The heap as the state's allocator counts it, and its limit (0: none). Growth past the limit
  // is refused only inside a host call, where the "not enough memory" error has a catcher.
  size_t heapBytes = 0;
  size_t heapLimit = 0;
  bool heapLimitHit = false;  // logged when the call returns
  lua_Alloc baseAlloc = nullptr;
  void* baseAllocData = nullptr;
};
// The state's allocator: LuaJIT's own, counted and bounded.
void* CountingAlloc(void* ud, void* ptr, size_t osize, size_t nsize);
// The core of a state made by engine::lua::State, found through its allocator.
inline StateCore* CoreFromAlloc(lua_State* L) {
  void* ud = nullptr;
  return lua_getallocf(L, &ud) == &CountingAlloc ? static_cast<StateCore*>(ud) : nullptr;
}
// The core of a state made by engine::lua::State; throws std::logic_error for any other state.
std::shared_ptr<StateCore> CoreOf(lua_State* L);
// Pops the error message of a failed call, cuts the stack below the handler and throws it.
[[noreturn]] void ThrowCallError(lua_State* L, int handlerIdx);
// The call would nest too deep: cuts the stack below the handler and throws.
[[noreturn]] void ThrowTooDeep(lua_State* L, int handlerIdx, int limit);
// Logs that a script ran into the heap limit (it may have caught the error itself).
void ReportHeapLimit(StateCore& core);
// Calls the function under nargs arguments on top of L, with the traceback handler at stack index
// handlerIdx; on failure the stack is cut back below the handler and a LuaException is thrown.
// core is the state's (null for a state of no State), passed by callers that hold it already.
inline void ProtectedCall(StateCore* core, lua_State* L, int handlerIdx, int nargs, int nresults) {
  if (!core) [[unlikely]] {
    if (lua_pcall(L, nargs, nresults, handlerIdx) != 0) ThrowCallError(L, handlerIdx);
    return;
  }
  if (core->callDepth >= core->maxCallDepth) [[unlikely]]
    ThrowTooDeep(L, handlerIdx, core->maxCallDepth);
  ++core->callDepth;
  const int status = lua_pcall(L, nargs, nresults, handlerIdx);
  --core->callDepth;
  if (core->heapLimitHit) [[unlikely]]
    ReportHeapLimit(*core);
  if (status != 0) [[unlikely]]
    ThrowCallError(L, handlerIdx);
}
inline void ProtectedCall(lua_State* L, int handlerIdx, int nargs, int nresults) {
  ProtectedCall(CoreFromAlloc(L), L, handlerIdx, nargs, nresults);
}
}  // namespace detail

// A registry reference to any Lua value; copies share it, and it is released when the last copy
// goes, by Release(), or silently when the state has closed first.
class Reference {
 public:
  Reference() = default;
  Reference(lua_State* L, int idx);
  bool valid() const;
  explicit operator bool() const { return valid(); }
  // Drops the registry reference now, for every copy.
  void Release();
  // The state's main thread, or null once it closed.
  lua_State* state() const;
  // Pushes the value (nil when released or closed); false when there was nothing to push.
  bool Push(lua_State* L) const;
  // The Lua object's identity (lua_topointer), stable while referenced.
  const void* identity() const { return h_ ? h_->id : nullptr; }
  // The registry slot while held (LUA_NOREF once released).
  int ref() const { return h_ ? h_->ref : LUA_NOREF; }
  int type() const { return h_ ? h_->type : LUA_TNIL; }

 protected:
  struct Holder {
    // Kept alive by its references (it is two words), so a call checks one pointer: L turns
    // null when the state closes.
    std::shared_ptr<detail::StateCore> core;
    int ref = LUA_NOREF;
    const void* id = nullptr;
    int type = LUA_TNIL;
    ~Holder();
    void Unref();
  };
  // The state's core while it is open and this reference is held; no locking on the call path.
  detail::StateCore* LiveCore() const {
    if (!h_ || h_->ref == LUA_NOREF) return nullptr;
    detail::StateCore* c = h_->core.get();
    return c->L ? c : nullptr;
  }
  std::shared_ptr<Holder> h_;
};

class Value;

// A Lua function the host calls; errors come back as LuaException with the Lua traceback.
class Function : public Reference {
 public:
  Function() = default;
  Function(lua_State* L, int idx);

  template <class R = void, class... A>
  R Call(A&&... args) const;
  std::vector<Value> CallValues(std::span<const Value> args) const;

 private:
  [[noreturn]] static void ThrowReleased();
};

// A host-side copy of a Lua value: nil, boolean, number, string, or a reference to anything else.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int n) : v_(static_cast<double>(n)) {}
  Value(long long n) : v_(static_cast<double>(n)) {}
  Value(double n) : v_(n) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Reference r) : v_(std::move(r)) {}
  // Any host value (a bound object, a vector, ...), pushed through its Stack<T> when used.
  template <class T>
  static Value Host(T v) {
    Value out;
    out.v_ = std::make_shared<const Pusher>([v = std::move(v)](lua_State* L) { lua::Push(L, v); });
    return out;
  }

  bool isNil() const { return std::holds_alternative<std::monostate>(v_); }
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isNumber() const { return std::holds_alternative<double>(v_); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isReference() const { return std::holds_alternative<Reference>(v_); }
  bool isHost() const { return std::holds_alternative<std::shared_ptr<const Pusher>>(v_); }
  bool asBool() const { return isBool() && std::get<bool>(v_); }
  double asNumber() const { return isNumber() ? std::get<double>(v_) : 0.0; }
  const std::string& asString() const;
  const Reference& asReference() const;

  static Value FromStack(lua_State* L, int idx);
  void Push(lua_State* L) const;

 private:
  using Pusher = std::function<void(lua_State*)>;
  std::variant<std::monostate, bool, double, std::string, Reference, std::shared_ptr<const Pusher>> v_;
};

template <>
struct Stack<Reference> {
  static constexpr bool kNilable = true;
  static Reference Get(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? Reference() : Reference(L, idx); }
  static int Match(lua_State*, int) { return 1; }
  static void Push(lua_State* L, const Reference& r) { r.Push(L); }
  static std::string LuaType() { return "any"; }
};

template <>
struct Stack<Value> {
  static constexpr bool kNilable = true;
  static Value Get(lua_State* L, int idx) { return Value::FromStack(L, idx); }
  static int Match(lua_State*, int) { return 1; }
  static void Push(lua_State* L, const Value& v) { v.Push(L); }
  static std::string LuaType() { return "any"; }
};

template <>
struct Stack<Function> {
  static constexpr bool kNilable = true;
  static Function Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    if (lua_type(L, idx) != LUA_TFUNCTION) ThrowExpected(L, idx, "function");
    return Function(L, idx);
  }
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TFUNCTION ? 2 : t == LUA_TNIL || t == LUA_TNONE ? 1 : -1;
  }
  static void Push(lua_State* L, const Function& f) { f.Push(L); }
  static std::string LuaType() { return "function?"; }
};

// A Lua function handed where the host wants a typed callback.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  static constexpr bool kNilable = true;
  static std::function<R(A...)> Get(lua_State* L, int idx) {
    Function f = Stack<Function>::Get(L, idx);
    if (!f) return {};
    return [f = std::move(f)](A... args) -> R { return f.template Call<R>(std::forward<A>(args)...); };
  }
  static int Match(lua_State* L, int idx) { return Stack<Function>::Match(L, idx); }
  static std::string LuaType() {
    std::string s = "fun(";
    int i = 0;
    [[maybe_unused]] auto add = [&](std::string type) {
      ++i;
      s += (i > 1 ? ", a" : "a") + std::to_string(i) + ": " + type;
    };
    (add(Stack<Bare<A>>::LuaType()), ...);
    s += ")";
    if constexpr (!std::is_void_v<R>) s += ": " + Stack<Bare<R>>::LuaType();
    return s;
  }
};

namespace detail {
// Calls the function held at registry slot ref under the traceback handler at handlerRef.
template <class R, class... A>
R CallRefIn(StateCore* core, lua_State* L, int handlerRef, int ref, A&&... args) {
  static_assert(!std::is_reference_v<R>, "Lua results are returned by value");
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  try {
    (lua::Push(L, std::forward<A>(args)), ...);
  } catch (...) {
    lua_settop(L, top);
    throw;
  }
  detail::ProtectedCall(core, L, top + 1, static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1);
  if constexpr (std::is_void_v<R>) {
    lua_settop(L, top);
  } else {
    try {
      R r = Stack<Bare<R>>::Get(L, -1);
      lua_settop(L, top);
      return r;
    } catch (const ArgError& e) {
      lua_settop(L, top);
      throw LuaException("bad result from Lua callback (" + e.what + ")", "");
    }
  }
}
template <class R, class... A>
R CallRef(lua_State* L, int handlerRef, int ref, A&&... args) {
  return CallRefIn<R>(CoreFromAlloc(L), L, handlerRef, ref, std::forward<A>(args)...);
}
// All results of the function at registry slot ref.
std::vector<Value> CallValuesRef(StateCore* core, lua_State* L, int handlerRef, int ref, std::span<const Value> args);
}  // namespace detail

template <class R, class... A>
R Function::Call(A&&... args) const {
  detail::StateCore* c = LiveCore();
  if (!c) [[unlikely]]
    ThrowReleased();
  return detail::CallRefIn<R>(c, c->L, c->handlerRef, h_->ref, std::forward<A>(args)...);
}

}  // namespace engine::lua
