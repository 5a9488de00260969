// Scene objects, their components and the transform tree.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine {

class Component;
class Behaviour;
class Scene;
class SceneObject;
class Transform;
class Engine;

using SceneObjectPtr = std::shared_ptr<SceneObject>;
using ComponentPtr = std::shared_ptr<Component>;

// Base of everything attached to a scene object. The life-cycle calls are the engine's:
// Awake when created on an active object, OnEnable/OnDisable with the active-and-enabled state,
// Start once before the first frame it takes part in, then Update/LateUpdate/FixedUpdate.
class Component : public Object {
 public:
  Component() = default;
  std::string_view TypeName() const override {
    if (type_name_.empty()) return "Component";
    return type_name_;
  }

  SceneObject* sceneObject() const { return owner_; }
  Transform* transform() const;
  // Behaviours have their own switch; plain components are always enabled.
  virtual bool IsBehaviour() const { return false; }
  bool isActiveAndEnabled() const;
  // Whether Start has run.
  bool started() const { return started_; }

  // Set by the component registry: the registered type name.
  void SetTypeName(std::string name) { type_name_ = std::move(name); }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Application events, forwarded to every active behaviour.
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}

  template <class T>
  T* GetComponent() const;

 protected:
  void OnDestroyNow() override;

 private:
  friend class SceneObject;
  friend class Behaviour;
  friend class Engine;
  SceneObject* owner_ = nullptr;
  std::string type_name_;
  bool awoken_ = false;
  bool started_ = false;
  bool enabled_called_ = false;  // OnEnable delivered and not yet matched by OnDisable
  bool destroy_called_ = false;
  void RunDisable();
  void RunDestroy();
};

// A component with an enabled switch; routines run on behaviours.
class Behaviour : public Component {
 public:
  bool IsBehaviour() const override { return true; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);

  // Starts a routine owned by this behaviour: it runs at once up to its first wait.
  RoutineHandle StartRoutine(Routine routine);
  void StopAllRoutines();

 protected:
  void OnDestroyNow() override;

 private:
  bool enabled_ = true;
};

class Transform : public Component {
 public:
  std::string_view TypeName() const override { return "Transform"; }
  Vector3 localPosition{0, 0, 0};
  Quaternion localRotation = IdentityRotation();
  Vector3 localScale{1, 1, 1};

  Transform* parent() const;
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const;
  Transform* GetChild(int index) const;
  // Path below this transform ("a/b/c"); includes inactive objects.
  Transform* Find(std::string_view path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling();

  Matrix4x4 localToWorldMatrix() const;
  Vector3 position() const;
  void SetPosition(const Vector3& world);
  Quaternion rotation() const;
  void SetRotation(const Quaternion& world);
  Vector3 lossyScale() const;

  virtual bool IsRect() const { return false; }
};

// The UI transform: anchors, pivot, size and anchored position inside the parent's rectangle.
class RectTransform : public Transform {
 public:
  std::string_view TypeName() const override { return "RectTransform"; }
  bool IsRect() const override { return true; }
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition{0, 0};
  Vector2 sizeDelta{100, 100};

  // The rectangle in local space (x, y of the lower-left corner relative to the pivot).
  struct RectF {
    float x, y, width, height;
  };
  RectF rect() const;
  Vector2 offsetMin() const;
  Vector2 offsetMax() const;
  void SetOffsetMin(Vector2 v);
  void SetOffsetMax(Vector2 v);
  void SetSizeWithCurrentAnchors(int axis, float size);
};

class SceneObject : public Object {
 public:
  // Creates an object in the engine's active scene (or under a parent when given).
  static SceneObjectPtr Create(std::string name = "New Object", bool rect = false);
  ~SceneObject() override;
  std::string_view TypeName() const override { return "SceneObject"; }

  Transform* transform() const { return transform_.get(); }
  RectTransform* rectTransform() const;

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void SetActive(bool on);

  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }
  Scene* scene() const;

  SceneObject* parent() const { return parent_; }
  const std::vector<SceneObjectPtr>& children() const { return children_; }
  void SetParent(SceneObject* parent, bool worldPositionStays = true);

  // Components. AddComponent runs Awake (and OnEnable) at once when the object is active.
  template <class T, class... A>
  T* AddComponent(A&&... args) {
    auto c = std::make_shared<T>(std::forward<A>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  Component* AddComponent(ComponentPtr component) { return Attach(std::move(component)); }
  // By registered type name (through the component registry); null when unknown.
  Component* AddComponentByName(std::string_view typeName);
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (!c->IsDestroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  Component* GetComponentByName(std::string_view typeName) const;
  const std::vector<ComponentPtr>& components() const { return components_; }

  std::shared_ptr<SceneObject> shared() { return std::static_pointer_cast<SceneObject>(shared_from_this()); }

  // Global lookups over the loaded scenes; only active objects are found.
  static SceneObject* Find(std::string_view nameOrPath);
  static SceneObject* FindWithTag(std::string_view tag);
  static std::vector<SceneObject*> FindGameObjectsWithTag(std::string_view tag);

  // Moves the root of this object into the scene that survives scene loads.
  void DontDestroyOnLoad();

 protected:
  void OnDestroyNow() override;

 private:
  friend class Scene;
  friend class Engine;
  friend class Transform;
  friend class Component;
  friend struct SceneTreeBuilder;
  explicit SceneObject(std::string name, bool rect);
  Component* Attach(ComponentPtr component);
  void Detach(Component* component);
  void RemoveChild(SceneObject* child);
  void PropagateActive(bool becomingActive);

  std::shared_ptr<Transform> transform_;
  std::vector<ComponentPtr> components_;  // transform first
  std::vector<SceneObjectPtr> children_;
  SceneObject* parent_ = nullptr;
  Scene* scene_ = nullptr;  // set on roots; children ask their root
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool active_ = true;
  bool destroying_ = false;
};

template <class T>
T* Component::GetComponent() const {
  return owner_ ? owner_->GetComponent<T>() : nullptr;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy()) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (auto& c : children_)
    if (auto* t = c->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!includeInactive && !activeInHierarchy()) return out;
  for (auto& c : components_)
    if (!c->IsDestroyed())
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  for (auto& ch : children_) {
    auto sub = ch->GetComponentsInChildren<T>(includeInactive);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

// A loaded scene: a named set of root objects.
class Scene {
 public:
  explicit Scene(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  const std::vector<SceneObjectPtr>& roots() const { return roots_; }
  bool isLoaded() const { return loaded_; }
  int handle() const { return handle_; }

  void AddRoot(SceneObjectPtr obj);
  SceneObjectPtr TakeRoot(SceneObject* obj);
  // Destroys every root object (end of a scene).
  void DestroyAll();

 private:
  friend class Engine;
  std::string name_;
  std::vector<SceneObjectPtr> roots_;
  bool loaded_ = true;
  int handle_ = 0;
};

}  // namespace engine
