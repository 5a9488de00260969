// What the registry knows about a bound class, and the layout of the userdata that carry host
// objects into Lua.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/lua/lua_api.h"

namespace engine::lua {

struct ClassInfo;
struct Overload;

// Parameter and result types as the language server spells them, for generated annotations.
struct Signature {
  std::vector<std::string> params;
  std::vector<std::string> names;
  std::string result;  // empty: returns nothing
  bool readsState = false;  // reads its arguments itself: names beyond the typed ones are `any`
};

using OverloadBody = int (*)(lua_State* L, const Overload& o);
using OverloadScore = int (*)(lua_State* L, int first);

struct Overload {
  int minArgs = 0;
  int maxArgs = 0;
  OverloadBody body = nullptr;
  OverloadScore score = nullptr;  // -1: the arguments do not fit; higher fits better
  std::shared_ptr<void> fn;       // the bound callable
  Signature sig;
  lua_CFunction direct = nullptr;  // the whole call, used when the overload has no siblings
};

// One Lua-visible function name with its overloads.
struct OverloadSet {
  const ClassInfo* owner = nullptr;
  std::string name;
  bool method = false;  // self is argument 1
  std::vector<Overload> overloads;
};

struct Property {
  std::string name;
  std::string type;
  OverloadSet get;
  OverloadSet set;  // no overloads: read-only
  bool readOnly() const { return set.overloads.empty(); }
};

enum class ClassKind : uint8_t { Class, Value, Enum, Static };

struct ClassInfo {
  std::string fullName;  // "LuaFramework.Util"; the place in Lua
  std::string name;      // "Util"; what messages say
  ClassKind kind = ClassKind::Class;
  bool isObject = false;  // derives from engine::Object: held by Ref, reads as dead once destroyed
  bool hidden = false;    // no class table (event types)
  const ClassInfo* base = nullptr;
  // Set when the base was named before its own binding ran; resolved when a state installs.
  const ClassInfo* (*pendingBase)() = nullptr;
  void* (*toBase)(void*) = nullptr;
  // Value classes live inside the userdata.
  void (*destroyValue)(void*) = nullptr;
  std::string doc;

  std::map<std::string, OverloadSet> methods;
  std::map<std::string, OverloadSet> statics;
  std::map<std::string, OverloadSet> metamethods;  // "__add", "__eq", ...
  std::map<std::string, Property> properties;
  std::map<std::string, Property> staticProperties;
  std::vector<std::pair<std::string, lua_Integer>> enumValues;
  OverloadSet constructors;

  // The instance metatable as an integer registry slot of the state that installed the class
  // last (told apart by its allocator data, which its threads share), so pushing an object skips
  // the hashed lookup. Other states take the hashed path.
  mutable void* metatableState = nullptr;
  mutable int metatableRef = -1;
};

// Every host object in Lua is a full userdata starting with this header; the payload follows.
enum class Hold : uint8_t {
  Value,     // the object itself, inline
  Shared,    // std::shared_ptr<void>: Lua shares ownership
  Ref,       // RefPayload: a weak handle to an engine object
  Borrowed,  // BorrowedPayload: a pointer into an object that another owner keeps alive
};

inline constexpr uint32_t kUserdataMagic = 0x70684c75;  // "phLu"

struct UserdataHeader {
  uint32_t magic;
  Hold hold;
  const ClassInfo* cls;  // the dynamic class the object was pushed as
};
static_assert(sizeof(UserdataHeader) == 16);

// A value lives right after the header. Every other hold keeps the object pointer there (as a
// pointer to cls's C++ type) and its payload after that: values, the most numerous, stay small.
inline constexpr size_t kHeaderSize = sizeof(UserdataHeader);
inline constexpr size_t kObjectPayloadOffset = kHeaderSize + sizeof(void*);

inline void* ObjectOf(const UserdataHeader* h) {
  const char* base = reinterpret_cast<const char*>(h);
  if (h->hold == Hold::Value) return const_cast<char*>(base + kHeaderSize);
  return *reinterpret_cast<void* const*>(base + kHeaderSize);
}
inline void SetObject(UserdataHeader* h, void* p) { *reinterpret_cast<void**>(reinterpret_cast<char*>(h) + kHeaderSize) = p; }

struct RefPayload {
  std::weak_ptr<Object> weak;
  Object* object = nullptr;
  std::shared_ptr<Object> strong;  // set when the object was made by Lua and nobody else owns it
};

// A member of another object (an event field): valid while its owner is.
struct BorrowedPayload {
  std::weak_ptr<void> owner;
  Object* ownerObject = nullptr;
  bool hasOwner = false;
};

inline void* Payload(UserdataHeader* h) {
  return reinterpret_cast<char*>(h) + (h->hold == Hold::Value ? kHeaderSize : kObjectPayloadOffset);
}

// The header of one of our userdata at idx, or nullptr for anything else.
inline UserdataHeader* ToHeader(lua_State* L, int idx) {
  auto* h = static_cast<UserdataHeader*>(lua_touserdata(L, idx));
  // Light userdata have no length, so they fail the size test too.
  if (!h || lua_objlen(L, idx) < kHeaderSize) return nullptr;
  return h->magic == kUserdataMagic ? h : nullptr;
}

// True when the object behind the header is gone.
inline bool IsDead(const UserdataHeader* h) {
  switch (h->hold) {
    case Hold::Ref: {
      auto* p = static_cast<const RefPayload*>(Payload(const_cast<UserdataHeader*>(h)));
      return p->weak.expired() || p->object->IsDestroyed();
    }
    case Hold::Borrowed: {
      auto* p = static_cast<const BorrowedPayload*>(Payload(const_cast<UserdataHeader*>(h)));
      return p->hasOwner && (p->owner.expired() || (p->ownerObject && p->ownerObject->IsDestroyed()));
    }
    default:
      return false;
  }
}

}  // namespace engine::lua
