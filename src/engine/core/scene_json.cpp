/*
 * Turns JSON descriptions into live object trees and live trees back into JSON. Building has two
 * phases that share a TreeContext: BuildObject creates objects and components recursively while
 * the roots are held inactive, then Finish sets the component fields and wakes the roots that want
 * to be active. Fields wait for the second phase because a reference may name an object that comes
 * later in the document. A failure in either phase destroys the roots built so far and rethrows.
 * Copying a live object takes the same route, through serialized JSON.
 */
#include "engine/core/scene_json.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/component_fields.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/stream.h"

namespace engine {

using nlohmann::json;

// Writes active_ directly instead of calling SceneObject::SetActive, so changing the flag sends no
// Awake, OnEnable or OnDisable.
struct SceneTreeBuilder {
  static void SetActiveFlag(SceneObject& o, bool active) { o.active_ = active; }
};

json ParseJsonText(std::string_view text, const std::string& sourceName) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    // The parser's byte position counts from 1 and names the offending byte, so the loop counts
    // what lies before it. With a brace, a newline, a space and a bad fourth byte, the result is
    // 2:2. Columns count bytes, not characters.
    size_t line = 1, col = 1;
    for (size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    std::string what = e.what();
    auto pos = what.find("syntax error");
    throw SceneFormatError(sourceName + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " +
                           (pos == std::string::npos ? what : what.substr(pos)));
  }
}

namespace {

// Both pointers are borrowed: the component belongs to its object, and the fields lie inside the
// JSON description, which must stay alive and unchanged until Finish has run.
struct PendingFields {
  Component* component;
  const json* fields;
  std::string where;
};

// Paths relative to the document: "Root/Child/Grandchild"; for a prefab the root's own name is
// left out ("" is the root).
struct TreeContext {
  std::vector<SceneObject*> roots;
  bool prefab = false;
  std::string source;
  std::vector<PendingFields> pending;
  std::vector<std::pair<SceneObject*, bool>> activation;  // roots and their wanted active flag
};

// Climbs to a root of the context, then joins the names in reverse. B under A under root R gives
// "R/A/B" in a scene and "A/B" in a prefab. FindPath reads the same form, so the two must change
// together.
std::string PathOf(const TreeContext& ctx, const SceneObject* o) {
  std::vector<std::string> parts;
  for (const SceneObject* p = o; p; p = p->parent()) {
    bool isRoot = std::find(ctx.roots.begin(), ctx.roots.end(), p) != ctx.roots.end();
    if (isRoot && ctx.prefab) break;
    parts.push_back(p->Name());
    if (isRoot) break;
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += *it;
  }
  return out;
}

SceneObject* FindById(const SceneObjectPtr& o, int id) {
  if (o->GetInstanceID() == id) return o.get();
  for (auto& c : o->children())
    if (auto* f = FindById(c, id)) return f;
  return nullptr;
}

SceneObject* FindPath(const TreeContext& ctx, const std::string& path) {
  if (!path.empty() && path[0] == '\x01') {  // an object outside the copied tree, by instance id
    // The marker is followed by a decimal id, so such a path resolves only while the object is
    // still in one of the loaded scenes.
    int id = std::atoi(path.c_str() + 1);
    if (Engine* e = Engine::Current())
      for (Scene* sc : e->loadedScenes())
        for (auto& r : sc->roots())
          if (auto* f = FindById(r, id)) return f;
    return nullptr;
  }
  if (ctx.prefab) {
    if (ctx.roots.empty()) return nullptr;
    if (path.empty()) return ctx.roots[0];
    Transform* t = ctx.roots[0]->transform()->Find(path);
    return t ? t->sceneObject() : nullptr;
  }
  auto slash = path.find('/');
  std::string first = path.substr(0, slash);
  // Root names may repeat, so a root that lacks the rest of the path does not end the search:
  // "A/B" goes on to the next root called A.
  for (SceneObject* r : ctx.roots) {
    if (r->Name() != first) continue;
    if (slash == std::string::npos) return r;
    if (Transform* t = r->transform()->Find(path.substr(slash + 1))) return t->sceneObject();
  }
  return nullptr;
}

template <class V>
V ReadVec(const json& j, const std::string& where, const char* key) {
  V v{};
  try {
    fields::Read(j, v);
  } catch (const std::exception& e) {
    throw SceneFormatError(where + ": bad '" + key + "': " + e.what());
  }
  return v;
}

// Absent keys leave the current value alone, so a second call on the same object overrides only
// what it names. A "rect" object needs an object created with a RectTransform, as rectTransform()
// is null for a plain Transform.
void ApplyTransform(SceneObject& o, const json& desc, const std::string& where) {
  Transform* t = o.transform();
  if (auto it = desc.find("position"); it != desc.end()) t->localPosition = ReadVec<Vector3>(*it, where, "position");
  if (auto it = desc.find("rotation"); it != desc.end()) {
    Vector4 q = ReadVec<Vector4>(*it, where, "rotation");
    // JSON holds x, y, z, w, but the constructor takes w first: [0, 0, 0, 1] is the identity.
    t->localRotation = Quaternion(q.w, q.x, q.y, q.z);
  }
  if (auto it = desc.find("scale"); it != desc.end()) t->localScale = ReadVec<Vector3>(*it, where, "scale");
  auto rit = desc.find("rect");
  if (rit != desc.end() && rit->is_object()) {
    RectTransform* r = o.rectTransform();
    const json& rj = *rit;
    if (auto it = rj.find("anchorMin"); it != rj.end()) r->anchorMin = ReadVec<Vector2>(*it, where, "anchorMin");
    if (auto it = rj.find("anchorMax"); it != rj.end()) r->anchorMax = ReadVec<Vector2>(*it, where, "anchorMax");
    if (auto it = rj.find("pivot"); it != rj.end()) r->pivot = ReadVec<Vector2>(*it, where, "pivot");
    if (auto it = rj.find("anchoredPosition"); it != rj.end())
      r->anchoredPosition = ReadVec<Vector2>(*it, where, "anchoredPosition");
    if (auto it = rj.find("sizeDelta"); it != rj.end()) r->sizeDelta = ReadVec<Vector2>(*it, where, "sizeDelta");
  }
}

// Creates one object, queues its component fields in ctx.pending, then recurses into its children
// in document order. parentWhere is the path of the ancestors for error messages, empty for a
// root.
SceneObjectPtr BuildObject(TreeContext& ctx, const json& desc, SceneObject* parent, Scene* scene,
                           const std::string& parentWhere) {
  if (!desc.is_object()) throw SceneFormatError(ctx.source + ": " + parentWhere + ": an object must be a JSON object");
  std::string name;
  try {
    name = desc.value("name", std::string("New Object"));
  } catch (const json::exception&) {
    throw SceneFormatError(ctx.source + ": " + parentWhere + ": 'name' must be a string");
  }
  std::string where = ctx.source + ": object '" + (parentWhere.empty() ? name : parentWhere + "/" + name) + "'";
  // The transform may also come as a "Transform" / "RectTransform" entry of the components
  // (the form bundles store); its fields are the same keys.
  const json* transformFields = nullptr;
  // Scanned before creation because the kind of transform is fixed when the object is constructed.
  // The last transform entry wins.
  bool rectComponent = false;
  if (auto cit = desc.find("components"); cit != desc.end() && cit->is_array())
    for (const json& cj : *cit)
      if (cj.is_object() && cj.contains("type") && cj["type"].is_string()) {
        const std::string& t = cj["type"].get_ref<const std::string&>();
        if (t == "Transform" || t == "RectTransform") {
          rectComponent = t == "RectTransform";
          static const json kEmpty = json::object();
          auto f = cj.find("fields");
          transformFields = f != cj.end() ? &*f : &kEmpty;
        }
      }
  // Without a RectTransform entry, a "rect" of null or false gives a plain Transform, while true
  // or {} gives a RectTransform with no settings applied.
  bool rect = rectComponent || (desc.contains("rect") && !desc["rect"].is_null() && desc["rect"] != false);
  bool active = true;
  try {
    active = desc.value("active", true);
    SceneObjectPtr obj = SceneObject::Create(name, rect);
    // Create has already made the object a root of the active scene, so a child is moved under its
    // parent, and a root is moved if a different scene was asked for.
    if (parent) {
      obj->SetParent(parent, false);
    } else {
      if (Scene* cur = obj->scene(); cur != scene) {
        auto keep = cur->TakeRoot(obj.get());
        scene->AddRoot(keep);
      }
      // Roots stay inactive while the tree is built, so nothing wakes half-made.
      SceneTreeBuilder::SetActiveFlag(*obj, false);
      // Recorded before tag, components and children are read, so DestroyBuilt can reach a root
      // that fails halfway.
      ctx.roots.push_back(obj.get());
      ctx.activation.emplace_back(obj.get(), active);
    }
    // A child can take its real flag at once, since the inactive root above keeps the branch
    // asleep.
    if (parent) SceneTreeBuilder::SetActiveFlag(*obj, active);
    obj->SetTag(desc.value("tag", std::string("Untagged")));
    obj->SetLayer(desc.value("layer", 0));
    ApplyTransform(*obj, desc, where);
    if (transformFields) {
      if (!transformFields->is_object()) throw SceneFormatError(where + ": transform fields must be an object");
      // A copy, because keys are rearranged: flat RectTransform fields are nested under "rect",
      // and localPosition, localScale and localRotation replace the plain names when present.
      // Applied second, these values override the object's own keys.
      json t = *transformFields;
      if (rectComponent) t["rect"] = *transformFields;
      if (t.contains("localPosition")) t["position"] = t["localPosition"];
      if (t.contains("localScale")) t["scale"] = t["localScale"];
      if (t.contains("localRotation")) t["rotation"] = t["localRotation"];
      ApplyTransform(*obj, t, where);
    }
    if (auto cit = desc.find("components"); cit != desc.end()) {
      if (!cit->is_array()) throw SceneFormatError(where + ": 'components' must be an array");
      for (const json& cj : *cit) {
        std::string type = cj.is_object() ? cj.value("type", std::string()) : std::string();
        if (type.empty()) throw SceneFormatError(where + ": a component without a 'type'");
        if (type == "Transform" || type == "RectTransform") continue;  // applied above
        ComponentPtr c = ComponentRegistry::Instance().Create(type);
        if (!c) throw SceneFormatError(where + ": unknown component type '" + type + "'");
        // Done before the component has an owner, so SetEnabled stores the flag and sends no
        // callback.
        if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && cj.contains("enabled"))
          b->SetEnabled(cj["enabled"].get<bool>());
        Component* raw = obj->AddComponent(std::move(c));
        if (auto fit = cj.find("fields"); fit != cj.end()) ctx.pending.push_back({raw, &*fit, where + " " + type});
      }
    }
    if (auto chit = desc.find("children"); chit != desc.end()) {
      if (!chit->is_array()) throw SceneFormatError(where + ": 'children' must be an array");
      std::string myPath = parentWhere.empty() ? name : parentWhere + "/" + name;
      for (const json& child : *chit) BuildObject(ctx, child, obj.get(), scene, myPath);
    }
    return obj;
  } catch (const json::exception& e) {
    // Reached by wrong value types, such as a string for "layer". A SceneFormatError from a child
    // is not a json::exception, so it passes through with the child's own path.
    throw SceneFormatError(where + ": " + e.what());
  }
}

void Finish(TreeContext& ctx) {
  RefResolver resolver;
  resolver.find = [&](const std::string& p) { return FindPath(ctx, p); };
  resolver.pathOf = [&](const SceneObject* o) { return PathOf(ctx, o); };
  // The current resolver is a single shared slot. Putting the old value back on both exits lets
  // nested builds return to the outer resolver and keeps the slot from pointing at this local
  // afterwards.
  RefResolver* saved = RefResolver::Current();
  RefResolver::Current() = &resolver;
  try {
    for (auto& p : ctx.pending) {
      try {
        ComponentRegistry::Instance().SetFields(*p.component, *p.fields);
      } catch (const std::runtime_error& e) {
        throw SceneFormatError(p.where + ": " + e.what());
      }
    }
  } catch (...) {
    RefResolver::Current() = saved;
    throw;
  }
  RefResolver::Current() = saved;
  // Waking waits until all fields are set and the slot is restored, because SetActive can run
  // Awake and OnEnable, which may build trees of their own.
  for (auto& [root, active] : ctx.activation) {
    if (active) root->SetActive(true);
  }
}

void DestroyBuilt(TreeContext& ctx) {
  for (SceneObject* r : ctx.roots) r->DestroyNow();
}

}  // namespace

void BuildScene(Scene& scene, const json& description, const std::string& sourceName) {
  TreeContext ctx;
  ctx.source = sourceName;
  try {
    if (!description.is_object()) throw SceneFormatError(sourceName + ": a scene must be a JSON object");
    auto it = description.find("objects");
    if (it == description.end()) it = description.find("roots");
    if (it == description.end() || !it->is_array())
      throw SceneFormatError(sourceName + ": a scene needs an 'objects' array");
    for (const json& o : *it) BuildObject(ctx, o, nullptr, &scene, "");
    Finish(ctx);
  } catch (...) {
    DestroyBuilt(ctx);
    throw;
  }
}

Scene* LoadSceneText(Engine& engine, std::string_view text, const std::string& sourceName) {
  // Parsed before a scene is created, so a syntax error leaves the engine as it was.
  json desc = ParseJsonText(text, sourceName);
  std::string name = std::filesystem::path(sourceName).stem().string();
  // Cuts at the first remaining dot: "maps/boot.scene.json" has the stem "boot.scene" and yields
  // "boot".
  if (auto pos = name.find('.'); pos != std::string::npos) name = name.substr(0, pos);
  if (desc.is_object() && desc.contains("name") && desc["name"].is_string()) name = desc["name"].get<std::string>();
  Scene* scene = engine.CreateScene(name);
  Scene* previous = engine.activeScene();
  // Active before building, because SceneObject::Create puts new objects into the active scene,
  // including those made by Awake code.
  engine.SetActiveScene(scene);
  try {
    BuildScene(*scene, desc, sourceName);
  } catch (...) {
    // The previous scene takes over before the unload, so the scene being removed is no longer the
    // active one.
    engine.SetActiveScene(previous);
    engine.UnloadScene(scene);
    throw;
  }
  return scene;
}

Scene* LoadSceneFile(Engine& engine, const std::string& path) {
  std::string text;
  try {
    text = ReadAllText(path);
  } catch (const IOError& e) {
    throw SceneFormatError(std::string(e.what()));
  }
  return LoadSceneText(engine, text, path);
}

SceneObjectPtr InstantiateTree(const json& tree, SceneObject* parent, const std::string& sourceName) {
  Engine* e = Engine::Current();
  if (!e) throw std::logic_error("no engine is running");
  TreeContext ctx;
  ctx.prefab = true;
  ctx.source = sourceName;
  SceneObjectPtr root;
  try {
    root = BuildObject(ctx, tree, nullptr, e->activeScene(), "");
    Finish(ctx);
  } catch (...) {
    DestroyBuilt(ctx);
    throw;
  }
  // Finish has already woken an active tree as a root of the active scene, so its Awake and
  // OnEnable run before the parent is in place. Under an inactive parent, SetParent then sends
  // OnDisable.
  if (parent) root->SetParent(parent, false);
  return root;
}

namespace {
// Writes the shape BuildObject reads. Active, tag and layer are left out when they equal the
// defaults BuildObject assumes: true, "Untagged" and 0.
void SerializeObject(const TreeContext& ctx, const SceneObject& o, json& out) {
  out = json::object();
  out["name"] = o.Name();
  if (!o.activeSelf()) out["active"] = false;
  if (o.tag() != "Untagged") out["tag"] = o.tag();
  if (o.layer() != 0) out["layer"] = o.layer();
  const Transform* t = o.transform();
  fields::Write(out["position"], t->localPosition);
  out["rotation"] = {t->localRotation.x, t->localRotation.y, t->localRotation.z, t->localRotation.w};
  fields::Write(out["scale"], t->localScale);
  if (const RectTransform* r = o.rectTransform()) {
    json& rj = out["rect"];
    fields::Write(rj["anchorMin"], r->anchorMin);
    fields::Write(rj["anchorMax"], r->anchorMax);
    fields::Write(rj["pivot"], r->pivot);
    fields::Write(rj["anchoredPosition"], r->anchoredPosition);
    fields::Write(rj["sizeDelta"], r->sizeDelta);
  }
  json comps = json::array();
  for (auto& c : o.components()) {
    if (c->IsDestroyed() || c.get() == o.transform()) continue;
    const ComponentTypeInfo* info = ComponentRegistry::Instance().FindFor(*c);
    // BuildObject throws on a type it cannot create, which would fail the whole copy, so such a
    // component is dropped with a warning.
    if (!info || !info->factory) {
      Console::Warning("Instantiate: component " + std::string(c->TypeName()) + " of '" + o.Name() +
                       "' is not registered and is not copied");
      continue;
    }
    // The library reads a braced list of string-first pairs as an object, so this is {"type":
    // name}, not an array.
    json cj = {{"type", info->name}};
    if (c->IsBehaviour() && !static_cast<const Behaviour*>(c.get())->enabled()) cj["enabled"] = false;
    json f;
    ComponentRegistry::Instance().GetFields(*c, f);
    if (!f.empty()) cj["fields"] = std::move(f);
    comps.push_back(std::move(cj));
  }
  if (!comps.empty()) out["components"] = std::move(comps);
  if (!o.children().empty()) {
    json kids = json::array();
    for (auto& ch : o.children()) {
      if (ch->IsDestroyed()) continue;
      json k;
      SerializeObject(ctx, *ch, k);
      kids.push_back(std::move(k));
    }
    out["children"] = std::move(kids);
  }
}
}  // namespace

void SerializeTree(const SceneObject& root, json& out) {
  TreeContext ctx;
  ctx.prefab = true;
  // As the single prefab root, it makes references inside the tree relative, so they land inside
  // the copy. The cast is needed because TreeContext holds non-const pointers.
  ctx.roots.push_back(const_cast<SceneObject*>(&root));
  RefResolver resolver;
  resolver.find = [&](const std::string& p) { return FindPath(ctx, p); };
  resolver.pathOf = [&](const SceneObject* o) {
    // References that leave the tree keep pointing at the original: stored as absolute markers.
    for (const SceneObject* p = o; p; p = p->parent())
      if (p == &root) return PathOf(ctx, o);
    // Instance id 42 becomes the byte 0x01 followed by "42", which FindPath tells apart from a
    // path by its first byte.
    return std::string("\x01") + std::to_string(o->GetInstanceID());
  };
  RefResolver* saved = RefResolver::Current();
  RefResolver::Current() = &resolver;
  try {
    SerializeObject(ctx, root, out);
  } catch (...) {
    RefResolver::Current() = saved;
    throw;
  }
  RefResolver::Current() = saved;
}

SceneObjectPtr Instantiate(const SceneObject& original, SceneObject* parent) {
  json tree;
  // tree must outlive the build, as the queued fields point into it. The copy keeps the original's
  // name and own active flag.
  SerializeTree(original, tree);
  return InstantiateTree(tree, parent, "Instantiate(" + original.Name() + ")");
}

}  // namespace engine
