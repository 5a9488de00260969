// Scene objects, components, transforms, the math value types, time, layers and the console.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/component_registry.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/scene_object.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"

namespace engine::lua::bind {

namespace {

// Interpolation parameters clamped to [0, 1], NaN taken as 0: glm asserts on values outside.
float Clamp01(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

// Tags for the static classes (no instances).
struct TimeApi {};
struct DebugApi {};
struct LayersApi {};

using RectF = RectTransform::RectF;

// Turns a missing engine into an exception, so the Time accessors can use the reference without a
// null check. They call this inside their lambdas, when a script reads or writes a property, so
// the bindings can be registered before an engine exists.
Engine& RunningEngine() {
  Engine* e = Engine::Current();
  if (!e) throw std::runtime_error("no engine is running");
  return *e;
}

// Each argument is cast to double, so fmt may hold only floating-point conversions such as %.2f,
// one per argument. snprintf stops at 159 characters plus the terminator: four components near the
// float maximum, about 42 characters each, are cut short rather than written past buf.
std::string Format(const char* fmt, auto... v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, static_cast<double>(v)...);
  return buf;
}

// Lua's own tostring, so Debug.Log takes any value the way print does.
std::string ToText(lua_State* L, int idx) {
  // Pushing the function first shifts relative stack positions, so idx must be absolute; a
  // negative index would point at the wrong value in the next line. The callers here pass 1. The
  // global is looked up each time, so a script that replaces tostring changes the logged text too.
  lua_getglobal(L, "tostring");
  lua_pushvalue(L, idx);
  lua_call(L, 1, 1);
  // The length is fetched along with the pointer so that text with embedded zero bytes is kept
  // whole. The pointer is null if tostring returned something that is neither a string nor a
  // number, which gives "nil". The copy must be made before the pop, because Lua guarantees the
  // pointer only while the value is on the stack.
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  std::string out = s ? std::string(s, n) : std::string("nil");
  lua_pop(L, 1);
  return out;
}

// Unit vector, or the zero vector when the length is 1e-5 or less, which avoids dividing by zero
// or by a length that is mostly rounding error. For example (3, 4) has length 5 and gives (0.6,
// 0.8).
template <class V>
V SafeNormalize(const V& v) {
  float len = glm::length(v);
  return len > 1e-5f ? v / len : V(0);
}

// Shortens v to max but keeps its direction, and returns shorter vectors unchanged. With max 2,
// (3, 4) is scaled by 2/5 to (1.2, 1.6). The len > 0 test matters when max is negative: a zero
// vector would otherwise pass the first test and divide by zero.
template <class V>
V ClampMagnitude(const V& v, float max) {
  float len = glm::length(v);
  return len > max && len > 0 ? v * (max / len) : v;
}

// Steps along the line to target without overshooting. With maxDelta 3 and target (10, 0), a start
// at (0, 0) gives (3, 0), while a start at (9, 0) returns target itself, so repeated calls end on
// the exact value. A negative maxDelta moves away from target, and the len == 0 test then keeps
// the division below from dividing by zero.
template <class V>
V MoveTowards(const V& cur, const V& target, float maxDelta) {
  V d = target - cur;
  float len = glm::length(d);
  if (len <= maxDelta || len == 0) return target;
  return cur + d / len * maxDelta;
}

// Angle between two vectors in degrees.
template <class V>
float AngleBetween(const V& a, const V& b) {
  // Neither vector needs to be normalised, as the dot product is divided by both lengths. If
  // either has almost no length the direction is undefined and the angle is taken as 0.
  float denom = glm::length(a) * glm::length(b);
  if (denom < 1e-15f) return 0;
  // Rounding can push the cosine of nearly parallel vectors just outside [-1, 1], where acos
  // returns NaN, hence the clamp. For (1, 0) and (0, 1) the cosine is 0 and the result is 90.
  return glm::degrees(std::acos(std::clamp(glm::dot(a, b) / denom, -1.0f, 1.0f)));
}

// The arithmetic every vector type shares.
template <class V>
void VectorCommon(ClassBuilder<V>& b) {
  // Normalize and Set take the vector by non-const reference and change it in place, while the
  // normalized property and the statics return new values. Multiplication is registered twice
  // because Lua passes operands in written order, so v * 2 and 2 * v need separate overloads. Both
  // take a number; the component-wise product of two vectors is reached through Scale.
  b.Property("magnitude", [](const V& v) { return glm::length(v); })
      .Property("sqrMagnitude", [](const V& v) { return glm::dot(v, v); })
      .Property("normalized", [](const V& v) { return SafeNormalize(v); })
      .Method("Normalize", [](V& v) { v = SafeNormalize(v); })
      .Method("Set", [](V& v, const V& o) { v = o; }, {"value"})
      .Method("Clone", [](const V& v) { return v; })
      .Static("Dot", [](const V& a, const V& b) { return glm::dot(a, b); }, {"a", "b"})
      .Static("Distance", [](const V& a, const V& b) { return glm::distance(a, b); }, {"a", "b"})
      .Static("Lerp", [](const V& a, const V& b, float t) { return glm::mix(a, b, Clamp01(t)); },
              {"a", "b", "t"})
      .Static("LerpUnclamped", [](const V& a, const V& b, float t) { return glm::mix(a, b, t); }, {"a", "b", "t"})
      .Static("Scale", [](const V& a, const V& b) { return a * b; }, {"a", "b"})
      .Static("Min", [](const V& a, const V& b) { return glm::min(a, b); }, {"a", "b"})
      .Static("Max", [](const V& a, const V& b) { return glm::max(a, b); }, {"a", "b"})
      .Static("ClampMagnitude", [](const V& v, float max) { return ClampMagnitude(v, max); }, {"vector", "maxLength"})
      .Static("MoveTowards", [](const V& a, const V& b, float d) { return MoveTowards(a, b, d); },
              {"current", "target", "maxDistanceDelta"})
      .StaticProperty("zero", [] { return V(0); })
      .StaticProperty("one", [] { return V(1); })
      .Meta("__add", [](const V& a, const V& b) { return a + b; })
      .Meta("__sub", [](const V& a, const V& b) { return a - b; })
      .Meta("__mul", [](const V& a, float s) { return a * s; })
      .Meta("__mul", [](float s, const V& a) { return a * s; })
      .Meta("__div", [](const V& a, float s) {
        // Float division by zero raises no error by itself; it would yield infinities or NaN that
        // spread through later arithmetic. Throwing reports the mistake where it happens.
        if (s == 0) throw std::invalid_argument("division by zero");
        return a / s;
      })
      // Lua passes the operand twice.
      .Meta("__unm", [](const V& a, const lua::Value&) { return -a; })
      .Meta("__eq", [](const V& a, const V& b) { return a == b; });
}

// Registers the plain value types. The vector builders are kept in named variables so that
// VectorCommon can add the shared members to the same class after the members that depend on the
// number of components.
void BindValues(Registry& r) {
  auto v2 = r.Value<Vector2>("Vector2");
  v2.Constructor<>()
      .Constructor<float, float>({"x", "y"})
      .Field("x", &Vector2::x)
      .Field("y", &Vector2::y)
      .StaticProperty("up", [] { return Vector2(0, 1); })
      .StaticProperty("down", [] { return Vector2(0, -1); })
      .StaticProperty("left", [] { return Vector2(-1, 0); })
      .StaticProperty("right", [] { return Vector2(1, 0); })
      .Static("Angle", [](const Vector2& a, const Vector2& b) { return AngleBetween(a, b); }, {"from", "to"})
      .Meta("__tostring", [](const Vector2& v) { return Format("(%.2f, %.2f)", v.x, v.y); });
  VectorCommon(v2);

  auto v3 = r.Value<Vector3>("Vector3");
  // z may be left out, so Vector3(1, 2) is (1, 2, 0).
  v3.Constructor<>()
      .Factory([](float x, float y, std::optional<float> z) { return Vector3(x, y, z.value_or(0)); }, {"x", "y", "z"})
      .Field("x", &Vector3::x)
      .Field("y", &Vector3::y)
      .Field("z", &Vector3::z)
      .StaticProperty("up", [] { return Vector3(0, 1, 0); })
      .StaticProperty("down", [] { return Vector3(0, -1, 0); })
      .StaticProperty("left", [] { return Vector3(-1, 0, 0); })
      .StaticProperty("right", [] { return Vector3(1, 0, 0); })
      .StaticProperty("forward", [] { return Vector3(0, 0, 1); })
      .StaticProperty("back", [] { return Vector3(0, 0, -1); })
      .Static("Cross", [](const Vector3& a, const Vector3& b) { return glm::cross(a, b); }, {"a", "b"})
      .Static("Angle", [](const Vector3& a, const Vector3& b) { return AngleBetween(a, b); }, {"from", "to"})
      .Static("Project", [](const Vector3& v, const Vector3& n) {
        // Squared length of n, so the normal need not be a unit vector. Projecting (2, 3, 0) on
        // (0, 2, 0) gives d = 4 and a dot product of 6, so n is scaled by 1.5 to (0, 3, 0). A
        // normal of almost no length gives the zero vector instead of a division by zero.
        float d = glm::dot(n, n);
        return d < 1e-15f ? Vector3(0) : n * (glm::dot(v, n) / d);
      }, {"vector", "onNormal"})
      .Meta("__tostring", [](const Vector3& v) { return Format("(%.2f, %.2f, %.2f)", v.x, v.y, v.z); });
  VectorCommon(v3);

  auto v4 = r.Value<Vector4>("Vector4");
  // As with z in Vector3, w is optional and becomes 0 when left out.
  v4.Constructor<>()
      .Factory([](float x, float y, float z, std::optional<float> w) { return Vector4(x, y, z, w.value_or(0)); },
               {"x", "y", "z", "w"})
      .Field("x", &Vector4::x)
      .Field("y", &Vector4::y)
      .Field("z", &Vector4::z)
      .Field("w", &Vector4::w)
      .Meta("__tostring", [](const Vector4& v) { return Format("(%.2f, %.2f, %.2f, %.2f)", v.x, v.y, v.z, v.w); });
  VectorCommon(v4);

  // Scripts write quaternions x, y, z, w; glm stores them w first.
  r.Value<Quaternion>("Quaternion")
      .Factory([] { return IdentityRotation(); })
      .Factory([](float x, float y, float z, float w) { return Quaternion(w, x, y, z); }, {"x", "y", "z", "w"})
      .Field("x", &Quaternion::x)
      .Field("y", &Quaternion::y)
      .Field("z", &Quaternion::z)
      .Field("w", &Quaternion::w)
      .Property("eulerAngles", [](const Quaternion& q) { return glm::degrees(glm::eulerAngles(q)); })
      .Property("normalized", [](const Quaternion& q) { return glm::normalize(q); })
      .StaticProperty("identity", [] { return IdentityRotation(); })
      .Static("Euler", [](float x, float y, float z) { return Quaternion(glm::radians(Vector3(x, y, z))); },
              {"x", "y", "z"})
      .Static("Euler", [](const Vector3& e) { return Quaternion(glm::radians(e)); }, {"euler"})
      .Static("AngleAxis", [](float angle, const Vector3& axis) {
        // glm expects radians and a unit axis. Converting both here lets scripts pass degrees and
        // an unnormalised axis: (0, 5, 0) turns the same way as (0, 1, 0).
        return glm::angleAxis(glm::radians(angle), SafeNormalize(axis));
      }, {"angle", "axis"})
      .Static("Inverse", [](const Quaternion& q) { return glm::inverse(q); }, {"rotation"})
      .Static("Dot", [](const Quaternion& a, const Quaternion& b) { return glm::dot(a, b); }, {"a", "b"})
      .Static("Angle", [](const Quaternion& a, const Quaternion& b) {
        // q and -q describe the same rotation, so the sign of the dot product is dropped;
        // otherwise two equal rotations could be reported as a full turn apart. The cap at 1 keeps
        // rounding from sending acos out of its domain. Both inputs are expected to have unit
        // length.
        float d = std::min(std::abs(glm::dot(a, b)), 1.0f);
        // The dot product is the cosine of half the angle between the rotations, hence the factor
        // 2. For identity and a 90 degree turn it is about 0.707, acos gives 45 degrees, and the
        // result is 90.
        return glm::degrees(2.0f * std::acos(d));
      }, {"a", "b"})
      .Static("Slerp", [](const Quaternion& a, const Quaternion& b, float t) {
        return glm::slerp(a, b, Clamp01(t));
      }, {"a", "b", "t"})
      .Static("Lerp", [](const Quaternion& a, const Quaternion& b, float t) {
        // A component-wise blend of two unit quaternions is usually shorter than 1, so it is
        // scaled back to be a valid rotation. Halfway between identity and a 90 degree turn its
        // length is about 0.92. Slerp above follows the arc and needs no such step.
        return glm::normalize(glm::lerp(a, b, Clamp01(t)));
      }, {"a", "b", "t"})
      .Meta("__mul", [](const Quaternion& a, const Quaternion& b) { return a * b; })
      .Meta("__mul", [](const Quaternion& q, const Vector3& v) { return q * v; })
      .Meta("__eq", [](const Quaternion& a, const Quaternion& b) { return a == b; })
      .Meta("__tostring", [](const Quaternion& q) { return Format("(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w); });

  // Alpha defaults to 1, so Color(1, 0, 0) is opaque, unlike the optional vector components, which
  // default to 0. The operators do not clamp: adding two colors can give channels above 1, and
  // subtracting can give negative ones. The binary operators treat alpha like the other channels,
  // so a color times 0.5 also halves its alpha.
  r.Value<Color>("Color")
      .Factory([] { return Color{}; })
      .Factory([](float cr, float cg, float cb, std::optional<float> ca) { return Color{cr, cg, cb, ca.value_or(1)}; },
               {"r", "g", "b", "a"})
      .Field("r", &Color::r)
      .Field("g", &Color::g)
      .Field("b", &Color::b)
      .Field("a", &Color::a)
      .StaticProperty("white", [] { return Color{1, 1, 1, 1}; })
      .StaticProperty("black", [] { return Color{0, 0, 0, 1}; })
      .StaticProperty("red", [] { return Color{1, 0, 0, 1}; })
      .StaticProperty("green", [] { return Color{0, 1, 0, 1}; })
      .StaticProperty("blue", [] { return Color{0, 0, 1, 1}; })
      .StaticProperty("yellow", [] { return Color{1, 0.92f, 0.016f, 1}; })
      .StaticProperty("cyan", [] { return Color{0, 1, 1, 1}; })
      .StaticProperty("magenta", [] { return Color{1, 0, 1, 1}; })
      .StaticProperty("gray", [] { return Color{0.5f, 0.5f, 0.5f, 1}; })
      .StaticProperty("clear", [] { return Color{0, 0, 0, 0}; })
      .Static("Lerp", [](const Color& a, const Color& b, float t) {
        // Clamped once for all four channels, so t = 2 gives b and a NaN gives a. Alpha is blended
        // too: from 1 to 0 at t = 0.25 it is 0.75.
        t = Clamp01(t);
        return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
      }, {"a", "b", "t"})
      .Meta("__add", [](const Color& a, const Color& b) { return Color{a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; })
      .Meta("__sub", [](const Color& a, const Color& b) { return Color{a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}; })
      .Meta("__mul", [](const Color& a, const Color& b) { return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; })
      .Meta("__mul", [](const Color& a, float s) { return Color{a.r * s, a.g * s, a.b * s, a.a * s}; })
      .Meta("__mul", [](float s, const Color& a) { return Color{a.r * s, a.g * s, a.b * s, a.a * s}; })
      .Meta("__div", [](const Color& a, float s) {
        if (s == 0) throw std::invalid_argument("division by zero");
        return Color{a.r / s, a.g / s, a.b / s, a.a / s};
      })
      .Meta("__eq", [](const Color& a, const Color& b) { return a == b; })
      .Meta("__tostring", [](const Color& c) { return Format("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a); });

  // A rect is held as its lower corner and its size. xMax, yMax, center and size are worked out on
  // each read and have no setter, so writing x moves the whole rect and writing width moves only
  // xMax and the center.
  r.Value<RectF>("Rect")
      .Factory([] { return RectF{0, 0, 0, 0}; })
      .Factory([](float x, float y, float w, float h) { return RectF{x, y, w, h}; }, {"x", "y", "width", "height"})
      .Field("x", &RectF::x)
      .Field("y", &RectF::y)
      .Field("width", &RectF::width)
      .Field("height", &RectF::height)
      .Property("xMax", [](const RectF& rc) { return rc.x + rc.width; })
      .Property("yMax", [](const RectF& rc) { return rc.y + rc.height; })
      .Property("center", [](const RectF& rc) { return Vector2(rc.x + rc.width / 2, rc.y + rc.height / 2); })
      .Property("size", [](const RectF& rc) { return Vector2(rc.width, rc.height); })
      .Method("Contains", [](const RectF& rc, const Vector2& p) {
        // The lower edges belong to the rect and the upper ones do not: a 10 by 10 rect at the
        // origin contains (0, 0) but not (10, 5). A point on the border between two adjoining
        // rects is therefore inside just one of them. A zero or negative width or height contains
        // nothing.
        return p.x >= rc.x && p.x < rc.x + rc.width && p.y >= rc.y && p.y < rc.y + rc.height;
      }, {"point"})
      .Meta("__eq", [](const RectF& a, const RectF& b) {
        // Exact comparison without tolerance, so two rects that print the same two decimals can
        // still be unequal.
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
      })
      .Meta("__tostring", [](const RectF& rc) {
        return Format("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", rc.x, rc.y, rc.width, rc.height);
      });
}

// A destroyed component does not match, even while it is still in its object's list. The name
// comparison settles an exact match without a registry lookup; other names are left to
// ComponentRegistry::IsA.
bool IsType(const Component& c, std::string_view type) {
  return !c.IsDestroyed() && (c.TypeName() == type || ComponentRegistry::Instance().IsA(c, type));
}

// Depth first, this object first; inactive objects only when asked for.
void CollectComponents(const SceneObject& o, std::string_view type, bool inactive, bool firstOnly,
                       std::vector<Component*>& out) {
  // Returning here skips the whole subtree, not just this object. Destroyed objects are skipped
  // even when inactive ones were asked for.
  if (o.IsDestroyed() || (!inactive && !o.activeInHierarchy())) return;
  for (auto& c : o.components())
    if (IsType(*c, type)) {
      // A borrowed pointer; the component stays owned by its object.
      out.push_back(c.get());
      // Ends only the call for this object. The callers further up stop through the check after
      // their own recursive call.
      if (firstOnly) return;
    }
  // A child's whole subtree is visited before its next sibling: a root with children A and B,
  // where A has a child A1, gives the order root, A, A1, B.
  for (auto& ch : o.children()) {
    CollectComponents(*ch, type, inactive, firstOnly, out);
    // Tests the shared result rather than a return value, so with firstOnly the caller must pass
    // an empty vector; an old entry would end the search after the first child.
    if (firstOnly && !out.empty()) return;
  }
}

void BindObjects(Registry& r) {
  // Declared up front so signatures that mention each other name the class, not "any".
  r.Class<SceneObject>("SceneObject");
  r.Class<Component>("Component");
  r.Class<Transform>("Transform");
  r.Class<RectTransform>("RectTransform");

  // The base of the scene classes below, so name, instance id and type name are defined once here.
  // Destroy and DestroyImmediate are static and take the object as an argument, so they work on
  // scene objects and components alike.
  r.Class<Object>("Object")
      .Property("name", &Object::Name, &Object::SetName)
      .Method("GetInstanceID", &Object::GetInstanceID)
      .Method("GetTypeName", [](const Object& o) { return std::string(o.TypeName()); })
      .Static("Destroy", [](Object* o) { Destroy(o); }, {"obj"})
      .Static("DestroyImmediate", [](Object* o) { DestroyImmediate(o); }, {"obj"});

  // Component lookups take the type as a string, because a script has no template argument to
  // give. Optional arguments get their defaults in the lambdas: the name is "New Object", isRect
  // is false, worldPositionStays is true and includeInactive is false.
  r.Class<SceneObject>("SceneObject")
      .Base<Object>()
      .Factory([](std::optional<std::string> name, std::optional<bool> rect) {
        // The scene owns the object; Lua holds a weak handle like any other.
        return SceneObject::Create(name.value_or("New Object"), rect.value_or(false)).get();
      }, {"name", "isRect"})
      .Static("Find", [](std::string_view path) { return SceneObject::Find(path); }, {"nameOrPath"})
      .Static("FindWithTag", [](std::string_view tag) { return SceneObject::FindWithTag(tag); }, {"tag"})
      .Static("FindGameObjectsWithTag", [](std::string_view tag) { return SceneObject::FindGameObjectsWithTag(tag); },
              {"tag"})
      .Property("transform", &SceneObject::transform)
      .Property("rectTransform", &SceneObject::rectTransform)
      .Property("activeSelf", &SceneObject::activeSelf)
      .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
      .Method("SetActive", &SceneObject::SetActive, {"value"})
      .Property("tag", &SceneObject::tag, &SceneObject::SetTag)
      .Method("CompareTag", &SceneObject::CompareTag, {"tag"})
      .Property("layer", &SceneObject::layer, &SceneObject::SetLayer)
      .Property("parent", &SceneObject::parent)
      .Property("childCount", [](const SceneObject& o) { return static_cast<int>(o.children().size()); })
      .Property("children", [](const SceneObject& o) {
        // A snapshot built on each read: later changes to the hierarchy do not show in it, and a
        // loop should read the property once. Destroyed children are left out here, while
        // childCount gives the size of the full list.
        std::vector<SceneObject*> out;
        for (auto& c : o.children())
          if (!c->IsDestroyed()) out.push_back(c.get());
        return out;
      })
      .Method("SetParent", [](SceneObject& o, SceneObject* parent, std::optional<bool> stays) {
        o.SetParent(parent, stays.value_or(true));
      }, {"parent", "worldPositionStays"})
      .Method("GetComponent", [](const SceneObject& o, std::string_view type) { return o.GetComponentByName(type); },
              {"type"})
      .Method("GetComponentInChildren", [](const SceneObject& o, std::string_view type, std::optional<bool> inactive) {
        // Must start empty, as the search with firstOnly set stops on the first entry. The
        // object's own components are looked at before those of its children, and the result is
        // null when nothing matches. Without includeInactive, an inactive object gives no result
        // even for its own components.
        std::vector<Component*> found;
        CollectComponents(o, type, inactive.value_or(false), true, found);
        return found.empty() ? nullptr : found.front();
      }, {"type", "includeInactive"})
      .Method("GetComponentsInChildren", [](const SceneObject& o, std::string_view type, std::optional<bool> inactive) {
        // Also includes matches on the object itself, ahead of those found on its children.
        std::vector<Component*> out;
        CollectComponents(o, type, inactive.value_or(false), false, out);
        return out;
      }, {"type", "includeInactive"})
      .Method("AddComponent", [](SceneObject& o, std::string_view type) {
        Component* c = o.AddComponentByName(type);
        // A null result means the name was not recognised. Throwing puts the bad name in the
        // message at the call, rather than leaving the script to fail later on a missing
        // component. The view is copied into a string because the pieces are joined with +.
        if (!c) throw std::invalid_argument("unknown component type '" + std::string(type) + "'");
        return c;
      }, {"type"})
      .Method("DontDestroyOnLoad", &SceneObject::DontDestroyOnLoad);

  // sceneObject and gameObject are two names for the same getter, so scripts may use either.
  r.Class<Component>("Component")
      .Base<Object>()
      .Property("sceneObject", &Component::sceneObject)
      .Property("gameObject", &Component::sceneObject)
      .Property("transform", &Component::transform)
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .Method("GetComponent", [](const Component& c, std::string_view type) {
        // A component can be without an object, in which case the lookup gives null instead of
        // following a null pointer.
        return c.sceneObject() ? c.sceneObject()->GetComponentByName(type) : nullptr;
      }, {"type"});

  // Assigning enabled calls SetEnabled instead of writing a field, so the class can react to the
  // change.
  r.Class<Behaviour>("Behaviour").Base<Component>().Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled);

  // The local values are plain fields, while world position and rotation go through setters. Euler
  // angles are derived from the quaternion on each read, so they need not come back as written:
  // 200 degrees about x reads back as about -160. The getter returns a copy, so a script must
  // assign a whole vector to change the rotation. Translate adds to localPosition, so it moves
  // along the parent's axes and not the object's own.
  r.Class<Transform>("Transform")
      .Base<Component>()
      .Field("localPosition", &Transform::localPosition)
      .Field("localRotation", &Transform::localRotation)
      .Field("localScale", &Transform::localScale)
      .Property("localEulerAngles", [](const Transform& t) { return glm::degrees(glm::eulerAngles(t.localRotation)); },
                [](Transform& t, const Vector3& e) { t.localRotation = Quaternion(glm::radians(e)); })
      .Property("position", &Transform::position, &Transform::SetPosition)
      .Property("rotation", &Transform::rotation, &Transform::SetRotation)
      .Property("eulerAngles", [](const Transform& t) { return glm::degrees(glm::eulerAngles(t.rotation())); },
                [](Transform& t, const Vector3& e) { t.SetRotation(Quaternion(glm::radians(e))); })
      .Property("lossyScale", &Transform::lossyScale)
      .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p); })
      .Property("childCount", &Transform::childCount)
      .Method("GetChild", &Transform::GetChild, {"index"})
      .Method("Find", &Transform::Find, {"path"})
      .Method("SetParent", [](Transform& t, Transform* p, std::optional<bool> stays) {
        t.SetParent(p, stays.value_or(true));
      }, {"parent", "worldPositionStays"})
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .Method("SetSiblingIndex", &Transform::SetSiblingIndex, {"index"})
      .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
      .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
      .Method("Translate", [](Transform& t, const Vector3& d) { t.localPosition += d; }, {"translation"});

  // Anchors, pivot, anchoredPosition and sizeDelta are written directly. The offsets go through
  // setters, and rect can only be read.
  r.Class<RectTransform>("RectTransform")
      .Base<Transform>()
      .Field("anchorMin", &RectTransform::anchorMin)
      .Field("anchorMax", &RectTransform::anchorMax)
      .Field("pivot", &RectTransform::pivot)
      .Field("anchoredPosition", &RectTransform::anchoredPosition)
      .Field("sizeDelta", &RectTransform::sizeDelta)
      .Property("rect", &RectTransform::rect)
      .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::SetOffsetMin)
      .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::SetOffsetMax)
      .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors, {"axis", "size"});
}

// Each Time property looks up the engine when it is used, so reading or writing one with no engine
// running raises an error in the script.
void BindServices(Registry& r) {
  r.Class<TimeApi>("Time")
      .StaticProperty("time", [] { return RunningEngine().time().time; })
      .StaticProperty("unscaledTime", [] { return RunningEngine().time().unscaledTime; })
      .StaticProperty("deltaTime", [] { return RunningEngine().time().deltaTime; })
      .StaticProperty("unscaledDeltaTime", [] { return RunningEngine().time().unscaledDeltaTime; })
      .StaticProperty("frameCount", [] { return RunningEngine().time().frameCount; })
      .StaticProperty("realtimeSinceStartup", [] { return RunningEngine().realtimeSinceStartup(); })
      .StaticProperty("timeScale", [] { return RunningEngine().time().timeScale; },
                      [](double v) {
                        // Written as a negated comparison so that NaN is refused as well; v < 0
                        // would let it through. Zero is accepted.
                        if (!(v >= 0)) throw std::invalid_argument("timeScale must not be negative");
                        RunningEngine().time().timeScale = v;
                      })
      .StaticProperty("fixedDeltaTime", [] { return RunningEngine().time().fixedDeltaTime; },
                      [](double v) {
                        // Refuses NaN in the same way, and also zero, which timeScale allows.
                        if (!(v > 0)) throw std::invalid_argument("fixedDeltaTime must be positive");
                        RunningEngine().time().fixedDeltaTime = v;
                      });

  // The text comes from stack slot 1 and not from the unnamed lua::Value parameter, because ToText
  // has to hand the original stack value to tostring. Slot 1 is an absolute index, as ToText
  // needs.
  r.Class<DebugApi>("Debug")
      .Static("Log", [](lua_State* L, const lua::Value&) { Console::Log(ToText(L, 1)); }, {"message"})
      .Static("LogWarning", [](lua_State* L, const lua::Value&) { Console::Warning(ToText(L, 1)); }, {"message"})
      .Static("LogError", [](lua_State* L, const lua::Value&) { Console::Error(ToText(L, 1)); }, {"message"});

  // These convert between names and layer numbers. A raycast mask uses the number as a bit
  // position, so a script must shift it first: layer 3 is mask 8.
  r.Class<LayersApi>("Layers")
      .Static("NameToLayer", [](std::string_view name) { return Layers::NameToLayer(name); }, {"name"})
      .Static("LayerToName", [](int layer) { return Layers::LayerToName(layer); }, {"layer"});
}

}  // namespace

// Value types come first so that the signatures of the object classes, which use vectors,
// quaternions and rects, can refer to types already registered.
void BindCore(Registry& r) {
  BindValues(r);
  BindObjects(r);
  BindServices(r);
}

}  // namespace engine::lua::bind
