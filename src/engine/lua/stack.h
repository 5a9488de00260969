// Moving host values onto and off the Lua stack: one Stack<T> per kind of value, and the checked
// cast every binding uses for host objects.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/core/object.h"
#include "engine/lua/class_info.h"
#include "engine/lua/errors.h"
#include "engine/lua/lua_api.h"

namespace engine::lua {

template <class T>
using Bare = std::remove_cvref_t<T>;

// The class bound for a C++ type (the latest registration wins).
template <class T>
struct ClassTag {
  static inline ClassInfo* info = nullptr;
};

namespace detail {
// Polymorphic host objects are pushed as their most derived bound class.
const ClassInfo* DynamicClass(const std::type_info& type);
void RegisterDynamicClass(const std::type_info& type, const ClassInfo* cls);

// Pushes the class's metatable in this state; throws std::logic_error when it is not installed.
void PushMetatable(lua_State* L, const ClassInfo* cls);
UserdataHeader* NewUserdata(lua_State* L, const ClassInfo* cls, Hold hold, size_t payloadSize);
// The userdata of a live engine object already in Lua, pushed; false when there is none.
bool PushCachedObject(lua_State* L, int instanceId, const void* object);
void CacheObject(lua_State* L, int instanceId, int idx);
}  // namespace detail

// "Slider" for our userdata, the Lua type name otherwise.
std::string TypeNameAt(lua_State* L, int idx);
[[noreturn]] void ThrowExpected(lua_State* L, int idx, std::string_view expected);

[[noreturn]] void ThrowUnbound(const std::type_info& type);

template <class T>
inline const ClassInfo* RequireClass() {
  const ClassInfo* cls = ClassTag<T>::info;
  if (!cls) [[unlikely]]
    ThrowUnbound(typeid(T));
  return cls;
}

// The slow part of the checked cast: base classes, dead objects and the errors.
void* CheckObjectSlow(lua_State* L, int idx, const ClassInfo* target, UserdataHeader* h);

// The one checked cast: the host object of class `target` at idx, or an argument error.
[[gnu::always_inline]] inline void* CheckObject(lua_State* L, int idx, const ClassInfo* target) {
  UserdataHeader* h = ToHeader(L, idx);
  if (h && h->cls == target && (h->hold == Hold::Value || h->hold == Hold::Shared)) [[likely]]
    return ObjectOf(h);
  return CheckObjectSlow(L, idx, target, h);
}

// Fit of the value at idx for a host class parameter: 2 exact, 1 a derived class, -1 no fit.
inline int MatchObject(lua_State* L, int idx, const ClassInfo* target) {
  UserdataHeader* h = ToHeader(L, idx);
  if (!h) return -1;
  int score = 2;
  for (const ClassInfo* c = h->cls; c; c = c->base, score = 1)
    if (c == target) return score;
  return -1;
}

template <class T>
[[gnu::always_inline]] inline T* CheckClass(lua_State* L, int idx) {
  return static_cast<T*>(CheckObject(L, idx, RequireClass<T>()));
}

// Pushes an engine object as a weak handle; a null or destroyed object becomes nil.
template <class T>
void PushObject(lua_State* L, T* p, std::shared_ptr<Object> strong = nullptr) {
  if (!p || p->IsDestroyed()) {
    lua_pushnil(L);
    return;
  }
  const ClassInfo* cls = RequireClass<T>();
  void* dyn = p;
  if constexpr (std::is_polymorphic_v<T>) {
    if (const ClassInfo* d = detail::DynamicClass(typeid(*p)); d && d != cls) {
      cls = d;
      dyn = dynamic_cast<void*>(p);
    }
  }
  Object* obj = p;
  if (detail::PushCachedObject(L, obj->GetInstanceID(), dyn)) return;
  UserdataHeader* h = detail::NewUserdata(L, cls, Hold::Ref, sizeof(RefPayload));
  new (Payload(h)) RefPayload{obj->weak_from_this(), obj, std::move(strong)};
  SetObject(h, dyn);
  detail::CacheObject(L, obj->GetInstanceID(), -1);
}

template <class T>
void PushShared(lua_State* L, std::shared_ptr<T> sp) {
  if (!sp) {
    lua_pushnil(L);
    return;
  }
  if constexpr (std::is_base_of_v<Object, T>) {
    T* raw = sp.get();
    PushObject<T>(L, raw, std::static_pointer_cast<Object>(std::move(sp)));
  } else {
    const ClassInfo* cls = RequireClass<T>();
    void* dyn = sp.get();
    if constexpr (std::is_polymorphic_v<T>) {
      if (const ClassInfo* d = detail::DynamicClass(typeid(*sp)); d && d != cls) {
        cls = d;
        dyn = dynamic_cast<void*>(sp.get());
      }
    }
    UserdataHeader* h = detail::NewUserdata(L, cls, Hold::Shared, sizeof(std::shared_ptr<void>));
    new (Payload(h)) std::shared_ptr<void>(std::move(sp), dyn);
    SetObject(h, dyn);
  }
}

// A pointer whose lifetime the host guarantees (singletons, members of live objects).
template <class T>
void PushBorrowed(lua_State* L, T* p, BorrowedPayload owner = {}) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  UserdataHeader* h = detail::NewUserdata(L, RequireClass<T>(), Hold::Borrowed, sizeof(BorrowedPayload));
  new (Payload(h)) BorrowedPayload(std::move(owner));
  SetObject(h, p);
}

template <class T, class V>
void PushValue(lua_State* L, V&& v) {
  static_assert(alignof(T) <= 8, "value types inside userdata are 8-byte aligned");
  UserdataHeader* h = detail::NewUserdata(L, RequireClass<T>(), Hold::Value, sizeof(T));
  new (Payload(h)) T(std::forward<V>(v));
}

// ---- Stack<T> ------------------------------------------------------------------------------
// Get(L, idx) reads (throwing ArgError), Push(L, v) writes, Match(L, idx) rates the fit for
// overload choice, LuaType() names the type in annotations. kNilable parameters may be left out.

// The primary template handles host classes; the other kinds specialise it.
template <class T, class Enable = void>
struct Stack {
  static_assert(std::is_class_v<T>, "no Lua conversion for this type");
  static constexpr bool kNilable = false;
  static T& Get(lua_State* L, int idx) { return *CheckClass<T>(L, idx); }
  static int Match(lua_State* L, int idx) { return MatchObject(L, idx, RequireClass<T>()); }
  template <class V>
  static void Push(lua_State* L, V&& v) {
    const ClassInfo* cls = RequireClass<T>();
    if constexpr (std::is_base_of_v<Object, T>) {
      PushObject<T>(L, const_cast<T*>(&v));
    } else if (cls->kind == ClassKind::Value) {
      PushValue<T>(L, std::forward<V>(v));
    } else if constexpr (std::is_copy_constructible_v<T>) {
      PushShared<T>(L, std::make_shared<T>(std::forward<V>(v)));
    } else {
      PushBorrowed<T>(L, const_cast<T*>(&v));
    }
  }
  static std::string LuaType() { return ClassTag<T>::info ? ClassTag<T>::info->fullName : "any"; }
};

// Lua numbers are doubles. An integer parameter takes the whole part (toward zero) of any value
// that its type or the unsigned type of the same width can hold, modulo 2^N as the scripts' old
// runtime did (WriteInt(0xFFFFFFFF) writes -1); NaN, infinities and anything wider are an
// argument error, never an undefined cast.
template <class T>
std::optional<T> ToInteger(lua_Number v) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  using U = std::make_unsigned_t<T>;
  using S = std::make_signed_t<T>;
  constexpr int kBits = std::numeric_limits<U>::digits;
  constexpr lua_Number kLow = -static_cast<lua_Number>(U{1} << (kBits - 1));
  constexpr lua_Number kHigh = static_cast<lua_Number>(U{1} << (kBits - 1)) * 2;  // exclusive
  const lua_Number t = std::trunc(v);
  if (!(t >= kLow && t < kHigh)) return std::nullopt;  // NaN fails both
  return t < 0 ? static_cast<T>(static_cast<S>(t)) : static_cast<T>(static_cast<U>(t));
}

[[noreturn]] void ThrowNoInteger(lua_State* L, int idx);

template <class T>
T CheckInteger(lua_State* L, int idx, lua_Number v) {
  if (auto i = ToInteger<T>(v)) [[likely]]
    return *i;
  ThrowNoInteger(L, idx);
}

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
  static constexpr bool kNilable = false;
  static T Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) ThrowExpected(L, idx, ClassTag<T>::info ? ClassTag<T>::info->name : "number");
    static_assert(requires(std::underlying_type_t<T> u) { T{u}; },
                  "bound enumerations need a fixed underlying type, so every integer is a valid value");
    return static_cast<T>(CheckInteger<std::underlying_type_t<T>>(L, idx, lua_tonumber(L, idx)));
  }
  static int Match(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER ? 2 : -1; }
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static std::string LuaType() { return ClassTag<T>::info ? ClassTag<T>::info->fullName : "integer"; }
};

template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  static constexpr bool kNilable = true;
  static T* Get(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? nullptr : CheckClass<T>(L, idx); }
  static int Match(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? 1 : MatchObject(L, idx, RequireClass<T>()); }
  static void Push(lua_State* L, T* p) {
    if constexpr (std::is_base_of_v<Object, T>) {
      PushObject<T>(L, p);
    } else {
      if constexpr (std::is_copy_constructible_v<T>) {
        if (p && RequireClass<T>()->kind == ClassKind::Value) {
          PushValue<T>(L, *p);
          return;
        }
      }
      PushBorrowed<T>(L, p);
    }
  }
  static std::string LuaType() { return Stack<T>::LuaType() + "?"; }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  static constexpr bool kNilable = true;
  static std::shared_ptr<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    T* p = CheckClass<T>(L, idx);
    UserdataHeader* h = ToHeader(L, idx);
    if (h->hold == Hold::Shared)
      return std::shared_ptr<T>(*static_cast<std::shared_ptr<void>*>(Payload(h)), p);
    if (h->hold == Hold::Ref) {
      if constexpr (std::is_base_of_v<Object, T>)
        return std::shared_ptr<T>(static_cast<RefPayload*>(Payload(h))->weak.lock(), p);
    }
    ThrowExpected(L, idx, "shared " + RequireClass<T>()->name);
  }
  static int Match(lua_State* L, int idx) { return Stack<T*>::Match(L, idx); }
  static void Push(lua_State* L, std::shared_ptr<T> p) { PushShared<T>(L, std::move(p)); }
  static std::string LuaType() { return Stack<T>::LuaType() + "?"; }
};

template <class T>
struct Stack<Ref<T>> {
  static constexpr bool kNilable = true;
  static Ref<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    return Ref<T>(CheckClass<T>(L, idx));
  }
  static int Match(lua_State* L, int idx) { return Stack<T*>::Match(L, idx); }
  static void Push(lua_State* L, const Ref<T>& r) { PushObject<T>(L, r.get()); }
  static std::string LuaType() { return Stack<T>::LuaType() + "?"; }
};

template <>
struct Stack<bool> {
  static constexpr bool kNilable = false;
  static bool Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t != LUA_TBOOLEAN && t != LUA_TNIL) ThrowExpected(L, idx, "boolean");
    return lua_toboolean(L, idx) != 0;
  }
  static int Match(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN ? 2 : -1; }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static std::string LuaType() { return "boolean"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr bool kNilable = false;
  static T Get(lua_State* L, int idx) {
    // One API call on the common path; zero needs a second look.
    if constexpr (std::is_integral_v<T>) {
      lua_Number v = lua_tonumber(L, idx);
      if (v == 0 && !lua_isnumber(L, idx)) ThrowExpected(L, idx, "number");
      return CheckInteger<T>(L, idx, v);
    } else {
      lua_Number v = lua_tonumber(L, idx);
      if (v == 0 && !lua_isnumber(L, idx)) ThrowExpected(L, idx, "number");
      return static_cast<T>(v);
    }
  }
  static int Match(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) return 2;
    return lua_isnumber(L, idx) ? 1 : -1;
  }
  static void Push(lua_State* L, T v) {
    if constexpr (std::is_integral_v<T>)
      lua_pushinteger(L, static_cast<lua_Integer>(v));
    else
      lua_pushnumber(L, static_cast<lua_Number>(v));
  }
  static std::string LuaType() { return std::is_integral_v<T> ? "integer" : "number"; }
};

template <>
struct Stack<std::string_view> {
  static constexpr bool kNilable = false;
  static std::string_view Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) ThrowExpected(L, idx, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return {s, n};
  }
  static int Match(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING ? 2 : t == LUA_TNUMBER ? 1 : -1;
  }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string LuaType() { return "string"; }
};

template <>
struct Stack<std::string> {
  static constexpr bool kNilable = false;
  static std::string Get(lua_State* L, int idx) { return std::string(Stack<std::string_view>::Get(L, idx)); }
  static int Match(lua_State* L, int idx) { return Stack<std::string_view>::Match(L, idx); }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string LuaType() { return "string"; }
};

template <>
struct Stack<const char*> {
  static constexpr bool kNilable = true;
  static const char* Get(lua_State* L, int idx) {
    return lua_isnoneornil(L, idx) ? nullptr : Stack<std::string_view>::Get(L, idx).data();
  }
  static int Match(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? 1 : Stack<std::string_view>::Match(L, idx); }
  static void Push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
  static std::string LuaType() { return "string?"; }
};

template <class T>
struct Stack<std::optional<T>> {
  static constexpr bool kNilable = true;
  static std::optional<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    return Stack<T>::Get(L, idx);
  }
  static int Match(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? 1 : Stack<T>::Match(L, idx); }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v)
      Stack<T>::Push(L, *v);
    else
      lua_pushnil(L);
  }
  static std::string LuaType() { return Stack<T>::LuaType() + "?"; }
};

// Arrays become Lua sequences and back.
template <class T>
struct Stack<std::vector<T>> {
  static constexpr bool kNilable = false;
  static std::vector<T> Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE) ThrowExpected(L, idx, Stack<T>::LuaType() + "[]");
    idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
    std::vector<T> out;
    size_t n = lua_objlen(L, idx);
    out.reserve(n);
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<int>(i));
      try {
        out.push_back(Stack<T>::Get(L, -1));
      } catch (const ArgError& e) {
        lua_pop(L, 1);
        throw ArgError{idx, "element " + std::to_string(i) + ": " + e.what};
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static int Match(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE ? 2 : -1; }
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      Stack<T>::Push(L, v[i]);
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
  }
  static std::string LuaType() { return Stack<T>::LuaType() + "[]"; }
};

template <class... T>
struct Stack<std::tuple<T...>> {
  static void Push(lua_State* L, const std::tuple<T...>& t) {
    std::apply([L](const auto&... v) { (Stack<Bare<decltype(v)>>::Push(L, v), ...); }, t);
  }
  static std::string LuaType() {
    std::string s;
    ((s += (s.empty() ? "" : ", ") + Stack<Bare<T>>::LuaType()), ...);
    return s;
  }
};

template <class T>
void Push(lua_State* L, T&& v) {
  if constexpr (std::is_array_v<std::remove_reference_t<T>>)
    Stack<std::decay_t<T>>::Push(L, v);  // string literals
  else
    Stack<Bare<T>>::Push(L, std::forward<T>(v));
}

// What a binding returns when it pushed its results itself (a varying number of them).
struct Pushed {
  int count = 0;
};
template <>
struct Stack<Pushed> {
  static std::string LuaType() { return "any"; }
};

template <class T>
constexpr int ResultCount() {
  if constexpr (std::is_void_v<T>)
    return 0;
  else if constexpr (requires { std::tuple_size<Bare<T>>::value; })
    return static_cast<int>(std::tuple_size_v<Bare<T>>);
  else
    return 1;
}

}  // namespace engine::lua
