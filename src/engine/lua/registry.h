// The class registry: host classes, their members and where Lua finds them. Binding files
// describe classes here; every State installs the registry it is given.
//
//   LUA_BINDINGS(Slider) {
//     r.Class<Slider>("UI.Slider").Base<Control>()
//         .Method("SetValue", &Slider::SetValue, {"value"})
//         .Property("value", &Slider::value, &Slider::SetValue)
//         .Event("onValueChanged", &Slider::onValueChanged);
//   }
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/lua/function.h"
#include "engine/lua/stack.h"

namespace engine::lua {

using Params = std::initializer_list<const char*>;

namespace detail {

template <class... P>
struct TypeList {};

// What a callable takes and returns. Member pointers carry their class; everything else
// (function pointers, lambdas) is a plain callable.
template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {
  static constexpr bool kMember = false;
};
template <class R, class... P>
struct CallableTraits<R (*)(P...)> {
  using Result = R;
  using Args = TypeList<P...>;
  static constexpr bool kMember = false;
};
template <class R, class... P>
struct CallableTraits<R (*)(P...) noexcept> : CallableTraits<R (*)(P...)> {};
#define PETHOST_LUA_MEMBER_TRAITS(QUAL)                  \
  template <class R, class C, class... P>                \
  struct CallableTraits<R (C::*)(P...) QUAL> {           \
    using Result = R;                                    \
    using Args = TypeList<P...>;                         \
    static constexpr bool kMember = true;                \
  };
PETHOST_LUA_MEMBER_TRAITS()
PETHOST_LUA_MEMBER_TRAITS(const)
PETHOST_LUA_MEMBER_TRAITS(noexcept)
PETHOST_LUA_MEMBER_TRAITS(const noexcept)
#undef PETHOST_LUA_MEMBER_TRAITS

template <class P>
constexpr bool kTakesSlot = !std::is_same_v<Bare<P>, lua_State*>;

template <class... P>
constexpr std::array<int, sizeof...(P)> SlotOffsets() {
  int n = 0;
  return {{(kTakesSlot<P> ? n++ : n)...}};
}

template <class... P>
constexpr int SlotCount() {
  return (0 + ... + (kTakesSlot<P> ? 1 : 0));
}

// Slots a call may leave out: the trailing run of parameters that accept nil.
template <class... P>
constexpr int OptionalTail() {
  constexpr std::array<bool, sizeof...(P) + 1> takes{kTakesSlot<P>..., false};
  constexpr std::array<bool, sizeof...(P) + 1> nilable{[] {
    if constexpr (kTakesSlot<P>)
      return Stack<Bare<P>>::kNilable;
    else
      return true;
  }()..., false};
  int n = 0;
  for (int i = static_cast<int>(sizeof...(P)) - 1; i >= 0; --i) {
    if (!nilable[i]) break;
    if (takes[i]) ++n;
  }
  return n;
}

struct CountError {};
struct NoOverloadError {};
// Push the Lua message for an error of the bound function running now (its overload set is
// upvalue 1); lua_error follows once the C++ frames are gone.
void PushError(lua_State* L, const ArgError& e);
void PushError(lua_State* L, const DeadObjectError& e);
void PushError(lua_State* L, const CountError& e);
void PushError(lua_State* L, const NoOverloadError& e);
void PushError(lua_State* L, const LuaException& e);
void PushError(lua_State* L, const std::exception& e);
void CheckBalance(lua_State* L, int top, int results);

// Runs a binding's body; any C++ exception becomes a Lua error after the catch block has ended.
template <class Body>
int Protected(lua_State* L, Body&& body) {
  try {
    return body();
  } catch (const ArgError& e) {
    PushError(L, e);
  } catch (const DeadObjectError& e) {
    PushError(L, e);
  } catch (const CountError& e) {
    PushError(L, e);
  } catch (const NoOverloadError& e) {
    PushError(L, e);
  } catch (const LuaException& e) {
    PushError(L, e);
  } catch (const std::exception& e) {
    PushError(L, e);
  }
  return lua_error(L);
}

template <class P>
decltype(auto) Fetch(lua_State* L, int idx) {
  if constexpr (!kTakesSlot<P>)
    return L;
  else
    return Stack<Bare<P>>::Get(L, idx);
}

template <class P>
void ScoreOne(lua_State* L, int idx, int& total) {
  if constexpr (kTakesSlot<P>) {
    if (total < 0) return;
    int s = Stack<Bare<P>>::Match(L, idx);
    total = s < 0 ? -1 : total + s;
  }
}

template <class R, class Call>
int Return(lua_State* L, Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return 0;
  } else if constexpr (std::is_same_v<Bare<R>, Pushed>) {
    return call().count;
  } else {
    decltype(auto) r = call();
    Stack<Bare<R>>::Push(L, std::forward<decltype(r)>(r));
    return ResultCount<R>();
  }
}

template <class P>
std::string TypeOf() {
  return Stack<Bare<P>>::LuaType();
}

// Self is void for static functions; SelfParam says how a non-member callable takes its object.
template <class F, class Self, class SelfParam, class R, class... P>
struct Thunk {
  static constexpr auto kOffsets = SlotOffsets<P...>();
  static constexpr int kFirst = std::is_void_v<Self> ? 1 : 2;

  static int Body(lua_State* L, const Overload& o) {
    return Invoke(L, *static_cast<const F*>(o.fn.get()), std::index_sequence_for<P...>{});
  }
  static int Score(lua_State* L, int first) {
    int total = 0;
    ScoreAll(L, first, total, std::index_sequence_for<P...>{});
    return total;
  }
  template <size_t... I>
  static void ScoreAll([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, int& total, std::index_sequence<I...>) {
    (ScoreOne<P>(L, first + kOffsets[I], total), ...);
  }
  template <size_t... I>
  static int Invoke([[maybe_unused]] lua_State* L, const F& f, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<Self>) {
      std::tuple<decltype(Fetch<P>(L, 0))...> args{Fetch<P>(L, kFirst + kOffsets[I])...};
      return Return<R>(L, [&]() -> decltype(auto) { return std::apply(f, std::move(args)); });
    } else {
      Self& self = *CheckClass<Self>(L, 1);
      std::tuple<decltype(Fetch<P>(L, 0))...> args{Fetch<P>(L, kFirst + kOffsets[I])...};
      return Return<R>(L, [&]() -> decltype(auto) {
        return std::apply(
            [&](auto&&... a) -> decltype(auto) {
              if constexpr (std::is_pointer_v<SelfParam>)
                return std::invoke(f, &self, std::forward<decltype(a)>(a)...);
              else
                return std::invoke(f, self, std::forward<decltype(a)>(a)...);
            },
            std::move(args));
      });
    }
  }
  // A function that takes the lua_State reads any further arguments itself (varargs).
  static constexpr bool kReadsState = (false || ... || !kTakesSlot<P>);
  static constexpr int kMax = kReadsState ? 250 : SlotCount<P...>();
  static constexpr int kMin = SlotCount<P...>() - OptionalTail<P...>();

  // The whole call for a function known at compile time: no indirection on the way.
  template <auto Fn>
  static int Direct(lua_State* L) {
    return Protected(L, [L]() -> int {
      const int top = lua_gettop(L);
      const int nargs = top - (kFirst - 1);
      if (nargs < kMin || nargs > kMax) [[unlikely]]
        throw CountError{};
      const int results = Invoke(L, Fn, std::index_sequence_for<P...>{});
#ifndef NDEBUG
      CheckBalance(L, top, results);
#endif
      return results;
    });
  }

  // The whole call for a callable known at run time, when it has no sibling overloads: the set
  // is upvalue 1 and its only overload holds the callable.
  static int Single(lua_State* L) {
    return Protected(L, [L]() -> int {
      const auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
      const int top = lua_gettop(L);
      const int nargs = top - (kFirst - 1);
      if (nargs < kMin || nargs > kMax) [[unlikely]]
        throw CountError{};
      const int results =
          Invoke(L, *static_cast<const F*>(set->overloads.front().fn.get()), std::index_sequence_for<P...>{});
#ifndef NDEBUG
      CheckBalance(L, top, results);
#endif
      return results;
    });
  }
  // A lambda without captures needs no storage: it is made where it is called.
  static int Stateless(lua_State* L) {
    return Protected(L, [L]() -> int {
      const int top = lua_gettop(L);
      const int nargs = top - (kFirst - 1);
      if (nargs < kMin || nargs > kMax) [[unlikely]]
        throw CountError{};
      const int results = Invoke(L, F{}, std::index_sequence_for<P...>{});
#ifndef NDEBUG
      CheckBalance(L, top, results);
#endif
      return results;
    });
  }

  static Overload Make(F f, Params names) {
    Overload o;
    if constexpr (std::is_empty_v<F> && std::is_default_constructible_v<F>)
      o.direct = &Stateless;
    else
      o.direct = &Single;
    o.maxArgs = kMax;
    o.minArgs = kMin;
    o.body = &Body;
    o.score = &Score;
    o.fn = std::make_shared<F>(std::move(f));
    (
        [&] {
          if constexpr (kTakesSlot<P>) o.sig.params.push_back(TypeOf<P>());
        }(),
        ...);
    for (const char* n : names) o.sig.names.emplace_back(n);
    o.sig.readsState = kReadsState;
    if constexpr (!std::is_void_v<R>) o.sig.result = Stack<Bare<R>>::LuaType();
    return o;
  }
};

template <class F, class Self, class R, class Args>
struct MemberThunk;
template <class F, class Self, class R, class... P>
struct MemberThunk<F, Self, R, TypeList<P...>> {
  using Type = Thunk<F, Self, Self&, R, P...>;
};

template <class F, class Self, class R, class Args>
struct ExtensionThunk;
template <class F, class Self, class R, class S, class... P>
struct ExtensionThunk<F, Self, R, TypeList<S, P...>> {
  using Type = Thunk<F, Self, S, R, P...>;
};

template <class F, class R, class Args>
struct StaticThunk;
template <class F, class R, class... P>
struct StaticThunk<F, R, TypeList<P...>> {
  using Type = Thunk<F, void, void, R, P...>;
};

// An instance method: a member pointer, or a callable whose first parameter is the object.
template <class Self, class F>
Overload MakeMethod(F f, Params names) {
  using T = CallableTraits<F>;
  if constexpr (T::kMember)
    return MemberThunk<F, Self, typename T::Result, typename T::Args>::Type::Make(std::move(f), names);
  else
    return ExtensionThunk<F, Self, typename T::Result, typename T::Args>::Type::Make(std::move(f), names);
}

template <class F>
Overload MakeStatic(F f, Params names) {
  using T = CallableTraits<F>;
  return StaticThunk<F, typename T::Result, typename T::Args>::Type::Make(std::move(f), names);
}

template <class Th, auto Fn>
Overload MakeDirect(Params names) {
  Overload o = Th::Make(Fn, names);
  o.direct = &Th::template Direct<Fn>;
  return o;
}

template <class Self, auto Fn>
Overload MakeDirectMethod(Params names) {
  using F = decltype(Fn);
  using T = CallableTraits<F>;
  if constexpr (T::kMember)
    return MakeDirect<typename MemberThunk<F, Self, typename T::Result, typename T::Args>::Type, Fn>(names);
  else
    return MakeDirect<typename ExtensionThunk<F, Self, typename T::Result, typename T::Args>::Type, Fn>(names);
}

template <auto Fn>
Overload MakeDirectStatic(Params names) {
  using F = decltype(Fn);
  using T = CallableTraits<F>;
  using Th = typename StaticThunk<F, typename T::Result, typename T::Args>::Type;
  Overload o = Th::Make(Fn, names);
  o.direct = &Th::template Direct<Fn>;
  return o;
}

// Who keeps the object at idx alive, for handles to its members.
BorrowedPayload OwnerOf(lua_State* L, int idx);

// Which listener id a Lua function got on an event, so RemoveListener(f) can find it. A token
// lives inside each listener: once the listener is gone (its event too), the entry is void.
void RememberListener(const void* event, const void* fn, int id, const std::shared_ptr<void>& token);
bool TakeListener(const void* event, const void* fn, int& id);
void ForgetListeners(const void* event);

}  // namespace detail

class Registry;

template <class T>
class ClassBuilder {
 public:
  ClassBuilder(Registry& r, ClassInfo& c) : registry_(r), cls_(c) {}

  template <class B>
  ClassBuilder& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>);
    // Binding files run in no fixed order: a base not bound yet is resolved when a state installs.
    cls_.base = ClassTag<B>::info;
    if (!cls_.base) cls_.pendingBase = [] { return static_cast<const ClassInfo*>(ClassTag<B>::info); };
    cls_.toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    return *this;
  }

  // Class.New(...) and Class(...): a new object owned by Lua (values are copied into it).
  template <class... A>
  ClassBuilder& Constructor(Params names = {}) {
    if constexpr (!std::is_base_of_v<Object, T>) {
      if (cls_.kind == ClassKind::Value) {
        Add(cls_.constructors, "New", false, detail::MakeDirectStatic<&ConstructValue<A...>>(names));
        return *this;
      }
    }
    Add(cls_.constructors, "New", false, detail::MakeDirectStatic<&ConstructShared<A...>>(names));
    return *this;
  }
  template <class F>
  ClassBuilder& Factory(F f, Params names = {}) {
    Add(cls_.constructors, "New", false, detail::MakeStatic(std::move(f), names));
    return *this;
  }

  // obj:Name(...). Registering a name again adds an overload.
  template <class F>
  ClassBuilder& Method(std::string name, F f, Params names = {}) {
    Add(cls_.methods[name], name, true, detail::MakeMethod<T>(std::move(f), names));
    return *this;
  }
  // The same with the function fixed at compile time (Method<&T::Name>("Name")): the call goes
  // straight to it, for the hottest functions.
  template <auto Fn>
  ClassBuilder& Method(std::string name, Params names = {}) {
    Add(cls_.methods[name], name, true, detail::MakeDirectMethod<T, Fn>(names));
    return *this;
  }
  template <auto Fn>
  ClassBuilder& Static(std::string name, Params names = {}) {
    Add(cls_.statics[name], name, false, detail::MakeDirectStatic<Fn>(names));
    return *this;
  }
  // Class.Name(...).
  template <class F>
  ClassBuilder& Static(std::string name, F f, Params names = {}) {
    Add(cls_.statics[name], name, false, detail::MakeStatic(std::move(f), names));
    return *this;
  }
  // Operators: "__add", "__eq", "__tostring", ...; called with the object first.
  template <class F>
  ClassBuilder& Meta(std::string name, F f) {
    Add(cls_.metamethods[name], name, false, detail::MakeStatic(std::move(f), {}));
    return *this;
  }

  template <class G>
  ClassBuilder& Property(std::string name, G getter) {
    auto& p = NewProperty(cls_.properties, name);
    Add(p.get, name, true, detail::MakeMethod<T>(std::move(getter), {}));
    p.type = p.get.overloads.back().sig.result;
    return *this;
  }
  template <class G, class S>
  ClassBuilder& Property(std::string name, G getter, S setter) {
    Property(name, std::move(getter));
    auto& p = cls_.properties[name];
    Add(p.set, name, true, detail::MakeMethod<T>(std::move(setter), {"value"}));
    return *this;
  }
  // A data member; const members are read-only.
  template <class M, class C>
  ClassBuilder& Field(std::string name, M C::*member) {
    static_assert(std::is_base_of_v<C, T>);
    if constexpr (std::is_const_v<M>) {
      return Property(name, [member](const T& self) -> const M& { return self.*member; });
    } else {
      return Property(
          name, [member](const T& self) -> const M& { return self.*member; },
          [member](T& self, const M& v) { self.*member = v; });
    }
  }
  template <class M, class C>
  ClassBuilder& ReadOnlyField(std::string name, M C::*member) {
    return Property(name, [member](const T& self) -> const M& { return self.*member; });
  }

  template <class G>
  ClassBuilder& StaticProperty(std::string name, G getter) {
    auto& p = NewProperty(cls_.staticProperties, name);
    Add(p.get, name, false, detail::MakeStatic(std::move(getter), {}));
    p.type = p.get.overloads.back().sig.result;
    return *this;
  }
  template <class G, class S>
  ClassBuilder& StaticProperty(std::string name, G getter, S setter) {
    StaticProperty(name, std::move(getter));
    Add(cls_.staticProperties[name].set, name, false, detail::MakeStatic(std::move(setter), {"value"}));
    return *this;
  }
  // A class-wide variable; a pointer to const makes it read-only.
  template <class V>
  ClassBuilder& StaticField(std::string name, V* var) {
    if constexpr (std::is_const_v<V>)
      return StaticProperty(name, [var]() -> const V& { return *var; });
    else
      return StaticProperty(
          name, [var]() -> const V& { return *var; }, [var](const V& v) { *var = v; });
  }
  template <class V>
  ClassBuilder& Constant(std::string name, V value) {
    return StaticProperty(name, [value]() -> const V& { return value; });
  }

  // An engine::Event member: obj.name:AddListener(f) / :RemoveListener(f) /
  // :RemoveAllListeners() / :Invoke(...).
  template <class... A, class C>
  ClassBuilder& Event(std::string name, engine::Event<A...> C::*member) {
    static_assert(std::is_base_of_v<C, T>);
    EnsureEventClass<A...>();
    using E = engine::Event<A...>;
    auto& p = NewProperty(cls_.properties, name);
    Overload o;
    o.body = [](lua_State* L, const Overload& ov) -> int {
      auto m = *static_cast<E C::* const*>(ov.fn.get());
      T& self = *CheckClass<T>(L, 1);
      PushBorrowed<E>(L, &(self.*m), detail::OwnerOf(L, 1));
      return 1;
    };
    o.score = [](lua_State*, int) { return 0; };
    o.fn = std::make_shared<E C::*>(member);
    o.sig.result = "Event";
    Add(p.get, name, true, std::move(o));
    p.type = "Event";
    return *this;
  }

  ClassBuilder& Doc(std::string text) {
    cls_.doc = std::move(text);
    return *this;
  }
  ClassInfo& info() { return cls_; }

 private:
  void Add(OverloadSet& set, const std::string& name, bool method, Overload o) {
    set.owner = &cls_;
    set.name = name;
    set.method = method;
    set.overloads.push_back(std::move(o));
  }
  lua::Property& NewProperty(std::map<std::string, lua::Property>& m, const std::string& name) {
    auto& p = m[name];
    p = lua::Property{};
    p.name = name;
    return p;
  }
  template <class... A>
  void EnsureEventClass();
  template <class... A>
  static T ConstructValue(A... a) {
    return T(std::forward<A>(a)...);
  }
  template <class... A>
  static std::shared_ptr<T> ConstructShared(A... a) {
    return std::make_shared<T>(std::forward<A>(a)...);
  }

  Registry& registry_;
  ClassInfo& cls_;
};

template <class E>
class EnumBuilder {
 public:
  explicit EnumBuilder(ClassInfo& c) : cls_(c) {}
  EnumBuilder& Value(std::string name, E v) {
    cls_.enumValues.emplace_back(std::move(name), static_cast<lua_Integer>(v));
    return *this;
  }

 private:
  ClassInfo& cls_;
};

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The registry that LUA_BINDINGS files fill and that the host's state installs.
  static Registry& Global();

  template <class T>
  ClassBuilder<T> Class(std::string fullName) {
    return ClassBuilder<T>(*this, Declare<T>(std::move(fullName), ClassKind::Class));
  }
  // A class copied into its userdata (vectors, colours): no identity, no lifetime of its own.
  template <class T>
  ClassBuilder<T> Value(std::string fullName) {
    static_assert(std::is_copy_constructible_v<T> && !std::is_base_of_v<Object, T>);
    ClassInfo& c = Declare<T>(std::move(fullName), ClassKind::Value);
    // Trivial values need no finaliser, which keeps making them cheap for the collector.
    if constexpr (!std::is_trivially_destructible_v<T>) c.destroyValue = [](void* p) { static_cast<T*>(p)->~T(); };
    return ClassBuilder<T>(*this, c);
  }
  template <class E>
  EnumBuilder<E> Enum(std::string fullName) {
    static_assert(std::is_enum_v<E>);
    return EnumBuilder<E>(Declare<E>(std::move(fullName), ClassKind::Enum));
  }

  const std::vector<std::unique_ptr<ClassInfo>>& classes() const { return classes_; }
  const ClassInfo* Find(std::string_view fullName) const;

  // Runs the LUA_BINDINGS functions registered so far (once each) into this registry.
  void RunBindings();
  // Bases named before their binding ran; throws when one was never bound.
  void ResolveBases();

  using BindingFn = void (*)(Registry&);
  static void AddBinding(BindingFn fn);

 private:
  template <class T>
  ClassInfo& Declare(std::string fullName, ClassKind kind) {
    auto it = byType_.find(typeid(T));
    ClassInfo* c = nullptr;
    if (it != byType_.end()) {
      c = it->second;
    } else {
      classes_.push_back(std::make_unique<ClassInfo>());
      c = classes_.back().get();
      byType_.emplace(typeid(T), c);
    }
    c->fullName = std::move(fullName);
    auto dot = c->fullName.rfind('.');
    c->name = dot == std::string::npos ? c->fullName : c->fullName.substr(dot + 1);
    c->kind = kind;
    c->isObject = std::is_base_of_v<Object, T>;
    ClassTag<T>::info = c;
    if constexpr (std::is_polymorphic_v<T>) detail::RegisterDynamicClass(typeid(T), c);
    return *c;
  }
  template <class T>
  friend class ClassBuilder;

  std::vector<std::unique_ptr<ClassInfo>> classes_;
  std::unordered_map<std::type_index, ClassInfo*> byType_;
  std::vector<BindingFn> ran_;
};

template <class T>
template <class... A>
void ClassBuilder<T>::EnsureEventClass() {
  using E = engine::Event<A...>;
  if (registry_.byType_.count(typeid(E))) return;
  auto& c = registry_.template Declare<E>("Event", ClassKind::Class);
  c.hidden = true;
  ClassBuilder<E> b(registry_, c);
  b.Method("AddListener", [](E& e, Function f) {
     if (!f) throw std::invalid_argument("listener must be a function");
     const void* key = f.identity();
     auto token = std::make_shared<char>(0);
     int id = e.AddListener([f = std::move(f), token](A... a) { f.Call(a...); });
     detail::RememberListener(&e, key, id, token);
   }, {"listener"})
      .Method("RemoveListener", [](E& e, Function f) {
         int id = 0;
         if (!f || !detail::TakeListener(&e, f.identity(), id)) return false;
         e.RemoveListener(id);
         return true;
       }, {"listener"})
      .Method("RemoveAllListeners", [](E& e) {
         e.RemoveAllListeners();
         detail::ForgetListeners(&e);
       })
      .Method("Invoke", [](E& e, A... a) { e.Invoke(a...); })
      .Method("Count", [](const E& e) { return static_cast<int>(e.ListenerCount()); });
}

}  // namespace engine::lua

// A binding file's registration, run into Registry::Global() when a state installs the bindings.
// Objects in a static library are linked only when something references them, so the library
// that holds binding files is linked whole (or calls its LuaBind_<name> functions directly).
#define LUA_BINDINGS(name)                                                                  \
  void LuaBind_##name(::engine::lua::Registry& r);                                          \
  namespace {                                                                               \
  [[maybe_unused]] const bool kLuaBindingAdded_##name =                                     \
      (::engine::lua::Registry::AddBinding(&LuaBind_##name), true);                         \
  }                                                                                         \
  void LuaBind_##name([[maybe_unused]] ::engine::lua::Registry& r)
