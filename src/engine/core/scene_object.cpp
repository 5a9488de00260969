/*
 * Implements the scene graph: scenes hold root objects, objects hold components and children, and
 * transforms compute world values by climbing the parents. Flags on a component record which
 * callbacks it has had, so that attaching, enabling, activating and destroying can share them
 * without repeats. Changes in an object's effective active state go through PropagateActive. Only
 * roots carry a scene pointer; a child finds its scene by climbing. Component, child and root
 * lists are copied before callbacks run over them, because a callback may change them.
 */
#include "engine/core/scene_object.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <stdexcept>

#include "engine/core/component_registry.h"
#include "engine/core/engine.h"

namespace engine {

namespace {
Engine& RequireEngine() {
  Engine* e = Engine::Current();
  if (!e) throw std::logic_error("no engine is running");
  return *e;
}
}  // namespace

// ---- Component

Transform* Component::transform() const { return owner_ ? owner_->transform() : nullptr; }

bool Component::isActiveAndEnabled() const {
  if (!owner_ || IsDestroyed() || !owner_->activeInHierarchy()) return false;
  if (IsBehaviour()) return static_cast<const Behaviour*>(this)->enabled();
  return true;
}

// Sends OnDisable only as the partner of an earlier OnEnable. The flag is cleared first, so a
// callback that disables or destroys the component does not trigger a second one.
void Component::RunDisable() {
  if (!enabled_called_) return;
  enabled_called_ = false;
  OnDisable();
}

// A component that was never awakened gets no OnDestroy but is still marked, so later calls do
// nothing.
void Component::RunDestroy() {
  if (destroy_called_) return;
  destroy_called_ = true;
  if (awoken_) OnDestroy();
}

// When the whole object is being destroyed, its own teardown has already made both calls and they
// do nothing here. Detach is then skipped, since the object is working through its components
// itself.
void Component::OnDestroyNow() {
  RunDisable();
  RunDestroy();
  if (owner_ && !owner_->destroying_) owner_->Detach(this);
}

// ---- Behaviour

void Behaviour::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  SceneObject* o = sceneObject();
  // On an inactive object the flag is just stored; PropagateActive reads it when the object wakes.
  if (!o || IsDestroyed() || !o->activeInHierarchy()) return;
  if (on) {
    if (!awoken_) {
      awoken_ = true;
      Awake();
    }
    if (!enabled_called_) {
      enabled_called_ = true;
      OnEnable();
    }
    if (!started_)
      if (auto* e = Engine::Current()) e->QueueStart(this);
  } else if (enabled_called_) {
    enabled_called_ = false;
    OnDisable();
  }
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
  // Starting needs an engine and throws std::logic_error without one, whereas StopAllRoutines does
  // nothing, so teardown works after the engine is gone.
  return RequireEngine().routines().Start(this, std::move(routine));
}

void Behaviour::StopAllRoutines() {
  if (auto* e = Engine::Current()) e->routines().StopAll(this);
}

void Behaviour::OnDestroyNow() {
  StopAllRoutines();
  Component::OnDestroyNow();
}

// ---- Transform

Transform* Transform::parent() const {
  SceneObject* o = sceneObject();
  return o && o->parent() ? o->parent()->transform() : nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (SceneObject* o = sceneObject()) o->SetParent(parent ? parent->sceneObject() : nullptr, worldPositionStays);
}

int Transform::childCount() const {
  SceneObject* o = sceneObject();
  return o ? static_cast<int>(o->children().size()) : 0;
}

Transform* Transform::GetChild(int index) const {
  SceneObject* o = sceneObject();
  if (!o || index < 0 || index >= static_cast<int>(o->children().size()))
    throw std::out_of_range("Transform child out of bounds");
  return o->children()[static_cast<size_t>(index)]->transform();
}

// Matches one segment per level among direct children, inactive ones included, and takes the first
// that is not destroyed. There is no backtracking: with two children named A, "A/B" looks only in
// the first. An empty path returns this transform.
Transform* Transform::Find(std::string_view path) const {
  const SceneObject* cur = sceneObject();
  while (cur && !path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const SceneObject* next = nullptr;
    for (auto& c : cur->children())
      if (!c->IsDestroyed() && c->Name() == part) {
        next = c.get();
        break;
      }
    cur = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return cur ? cur->transform() : nullptr;
}

int Transform::GetSiblingIndex() const {
  SceneObject* o = sceneObject();
  if (!o) return 0;
  // The empty vector is a temporary, so the whole expression yields a copy, which the const
  // reference keeps alive for the loop.
  const auto& list = o->parent() ? o->parent()->children() : o->scene() ? o->scene()->roots() : std::vector<SceneObjectPtr>{};
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == o) return static_cast<int>(i);
  return 0;
}

void Transform::SetSiblingIndex(int index) {
  SceneObject* o = sceneObject();
  if (!o || !o->parent()) return;
  auto& list = o->parent()->children_;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == o; });
  if (it == list.end()) return;
  // Keeps the object alive while it is out of the list. The index applies to the list after
  // removal: moving A to 1 in [A, B, C] gives [B, A, C].
  auto keep = *it;
  list.erase(it);
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + index, keep);
}

// Relies on the clamp in SetSiblingIndex to turn the oversized index into the last place.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

Matrix4x4 Transform::localToWorldMatrix() const {
  // Applies scale first, then rotation, then translation. Nothing is cached, so a call recomputes
  // the chain up to the root.
  Matrix4x4 local = glm::translate(Matrix4x4(1.0f), localPosition) * glm::mat4_cast(localRotation) *
                    glm::scale(Matrix4x4(1.0f), localScale);
  if (Transform* p = parent()) return p->localToWorldMatrix() * local;
  return local;
}

Vector3 Transform::position() const {
  // The parent's matrix is enough, because an object's own rotation and scale do not move its
  // origin.
  if (Transform* p = parent()) return Vector3(p->localToWorldMatrix() * Vector4(localPosition, 1.0f));
  return localPosition;
}

void Transform::SetPosition(const Vector3& world) {
  // Needs an invertible parent matrix, so no ancestor may have a zero scale on an axis.
  if (Transform* p = parent()) localPosition = Vector3(glm::inverse(p->localToWorldMatrix()) * Vector4(world, 1.0f));
  else localPosition = world;
}

Quaternion Transform::rotation() const {
  if (Transform* p = parent()) return p->rotation() * localRotation;
  return localRotation;
}

void Transform::SetRotation(const Quaternion& world) {
  // World rotation is parent times local, so the inverse must be multiplied from the left.
  if (Transform* p = parent()) localRotation = glm::inverse(p->rotation()) * world;
  else localRotation = world;
}

Vector3 Transform::lossyScale() const {
  // A component-wise product that ignores rotation, so it is an approximation for a rotated object
  // under a non-uniformly scaled parent.
  if (Transform* p = parent()) return p->lossyScale() * localScale;
  return localScale;
}

// ---- RectTransform

RectTransform::RectF RectTransform::rect() const {
  Vector2 parentSize{0, 0};
  if (Transform* p = parent(); p && p->IsRect()) {
    auto pr = static_cast<RectTransform*>(p)->rect();
    parentSize = {pr.width, pr.height};
  }
  // With a parent 800 wide, anchors 0 to 1 and a sizeDelta of -20, the width is 780; a pivot of
  // 0.5 puts the left edge at -390. Without a rect parent, sizeDelta alone is the size.
  Vector2 size = sizeDelta + (anchorMax - anchorMin) * parentSize;
  return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

Vector2 RectTransform::offsetMin() const { return anchoredPosition - sizeDelta * pivot; }
Vector2 RectTransform::offsetMax() const { return anchoredPosition + sizeDelta * (Vector2(1, 1) - pivot); }

void RectTransform::SetOffsetMin(Vector2 v) {
  // Moves the lower corner and leaves the upper one in place. With position 10, size 100 and pivot
  // 0.5 the offsets are -40 and 60; setting the lower to -20 gives size 80 and position 20, so the
  // upper stays at 60.
  Vector2 offset = v - offsetMin();
  sizeDelta -= offset;
  anchoredPosition += offset * (Vector2(1, 1) - pivot);
}

void RectTransform::SetOffsetMax(Vector2 v) {
  // The mirror case: from the same start, raising the upper offset from 60 to 80 gives size 120
  // and position 20, and the lower stays at -40.
  Vector2 offset = v - offsetMax();
  sizeDelta += offset;
  anchoredPosition += offset * pivot;
}

void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
  Vector2 parentSize{0, 0};
  if (Transform* p = parent(); p && p->IsRect()) {
    auto pr = static_cast<RectTransform*>(p)->rect();
    parentSize = {pr.width, pr.height};
  }
  int a = axis == 0 ? 0 : 1;
  // Solves the formula in rect() for sizeDelta. For size 300, a parent of 800 and anchors 0.25 to
  // 0.75, it is 300 - 400 = -100.
  sizeDelta[a] = size - parentSize[a] * (anchorMax[a] - anchorMin[a]);
}

// ---- SceneObject

SceneObject::SceneObject(std::string name, bool rect) : Object(std::move(name)) {
  if (rect) transform_ = std::make_shared<RectTransform>();
  else transform_ = std::make_shared<Transform>();
}

SceneObject::~SceneObject() = default;

SceneObjectPtr SceneObject::Create(std::string name, bool rect) {
  Engine& e = RequireEngine();
  SceneObjectPtr obj(new SceneObject(std::move(name), rect));
  // The transform is entered by hand instead of through Attach. It becomes the first component,
  // and marking it awoken keeps PropagateActive from calling Awake on it.
  obj->transform_->owner_ = obj.get();
  obj->transform_->awoken_ = true;
  obj->components_.push_back(obj->transform_);
  e.activeScene()->AddRoot(obj);
  return obj;
}

RectTransform* SceneObject::rectTransform() const {
  return transform_->IsRect() ? static_cast<RectTransform*>(transform_.get()) : nullptr;
}

Scene* SceneObject::scene() const {
  const SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o->scene_;
}

bool SceneObject::activeInHierarchy() const {
  if (IsDestroyed()) return false;
  for (const SceneObject* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

void SceneObject::SetActive(bool on) {
  if (active_ == on || IsDestroyed()) return;
  // Under an inactive parent the effective state stays false both times, so only the flag changes
  // and no callback is sent.
  bool was = activeInHierarchy();
  active_ = on;
  bool now = activeInHierarchy();
  if (was != now) PropagateActive(now);
}

void SceneObject::PropagateActive(bool becomingActive) {
  // Holds a reference so that a callback that destroys this object cannot free it during the loop.
  auto self = shared();
  auto comps = components_;
  for (auto& c : comps) {
    if (c->IsDestroyed() || c->owner_ != this) continue;
    bool enabled = !c->IsBehaviour() || static_cast<Behaviour*>(c.get())->enabled();
    if (becomingActive) {
      // Awake runs even for a disabled behaviour; OnEnable and the queued Start wait until it is
      // enabled.
      if (!c->awoken_) {
        c->awoken_ = true;
        c->Awake();
      }
      if (enabled && !c->enabled_called_ && !c->IsDestroyed()) {
        c->enabled_called_ = true;
        c->OnEnable();
      }
      if (enabled && !c->started_)
        if (auto* e = Engine::Current()) e->QueueStart(c.get());
    } else {
      if (c->enabled_called_) {
        c->enabled_called_ = false;
        c->OnDisable();
      }
      // Deactivating an object ends the routines of its behaviours.
      if (c->IsBehaviour()) static_cast<Behaviour*>(c.get())->StopAllRoutines();
    }
  }
  // Children follow this object's own components. A child that is switched off itself is skipped
  // with its subtree, since its effective state has not changed.
  auto kids = children_;
  for (auto& ch : kids)
    if (ch->active_ && !ch->IsDestroyed()) ch->PropagateActive(becomingActive);
}

Component* SceneObject::Attach(ComponentPtr c) {
  if (IsDestroyed()) throw std::logic_error("cannot add a component to destroyed object '" + Name() + "'");
  Component* raw = c.get();
  // Owner, type name, list entry and engine registration come before Awake, so the callback sees a
  // fully attached component. On an inactive object the callbacks wait for PropagateActive.
  raw->owner_ = this;
  if (raw->type_name_.empty())
    if (auto* t = ComponentRegistry::Instance().FindFor(*raw)) raw->type_name_ = t->name;
  components_.push_back(c);
  if (auto* e = Engine::Current()) e->RegisterComponent(c);
  if (activeInHierarchy()) {
    raw->awoken_ = true;
    raw->Awake();
    // Read after Awake, which may disable the behaviour, destroy the component or deactivate the
    // object; in those cases OnEnable and Start are held back.
    bool enabled = !raw->IsBehaviour() || static_cast<Behaviour*>(raw)->enabled();
    if (enabled && !raw->IsDestroyed() && activeInHierarchy()) {
      raw->enabled_called_ = true;
      raw->OnEnable();
      if (auto* e = Engine::Current()) e->QueueStart(raw);
    }
  }
  return raw;
}

Component* SceneObject::AddComponentByName(std::string_view typeName) {
  ComponentPtr c = ComponentRegistry::Instance().Create(typeName);
  if (!c) return nullptr;
  return Attach(std::move(c));
}

Component* SceneObject::GetComponentByName(std::string_view typeName) const {
  // Exact names are tried on all components first, so an exact match beats a subclass attached
  // earlier.
  for (auto& c : components_)
    if (!c->IsDestroyed() && c->TypeName() == typeName) return c.get();
  // A registered base type name also matches its subclasses.
  for (auto& c : components_)
    if (!c->IsDestroyed() && ComponentRegistry::Instance().IsA(*c, typeName)) return c.get();
  return nullptr;
}

void SceneObject::Detach(Component* component) {
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == component; });
  if (it != components_.end()) components_.erase(it);
}

void SceneObject::RemoveChild(SceneObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& p) { return p.get() == child; });
  if (it != children_.end()) children_.erase(it);
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
  if (parent == parent_ || parent == this) return;
  // A cycle would make the climbs in scene() and activeInHierarchy() endless.
  for (SceneObject* p = parent; p; p = p->parent_)
    if (p == this) throw std::logic_error("cannot parent '" + Name() + "' under its own child");
  // The old parent or scene may hold the last reference, so this one carries the object across the
  // move. World pose and scene are read before unlinking because they depend on the old parent
  // chain.
  auto self = shared();
  bool wasActive = activeInHierarchy();
  Vector3 worldPos = transform_->position();
  Quaternion worldRot = transform_->rotation();
  Scene* sc = scene();
  if (parent_) parent_->RemoveChild(this);
  else if (scene_) scene_->TakeRoot(this);
  parent_ = parent;
  if (parent) {
    parent->children_.push_back(self);
    scene_ = nullptr;
  } else if (sc) {
    sc->AddRoot(self);
  }
  // Keeps world position and rotation but not world scale, since localScale is left as it was.
  if (worldPositionStays) {
    transform_->SetPosition(worldPos);
    transform_->SetRotation(worldRot);
  }
  bool nowActive = activeInHierarchy();
  if (wasActive != nowActive) PropagateActive(nowActive);
}

void SceneObject::OnDestroyNow() {
  // Set first, so that components destroyed below do not remove themselves through Detach.
  destroying_ = true;
  auto self = shared();
  auto kids = children_;
  for (auto& ch : kids) ch->DestroyNow();
  // Every component hears OnDisable, then OnDestroy (last attached first) while all of them are
  // still alive, so a manager can still reach the others on its way out.
  auto comps = components_;
  for (auto& c : comps) c->RunDisable();
  for (auto it = comps.rbegin(); it != comps.rend(); ++it) (*it)->RunDestroy();
  for (auto& c : comps) c->DestroyNow();
  // Unlinked last, so the callbacks above can still reach the parent and the scene.
  if (parent_) parent_->RemoveChild(this);
  else if (scene_) scene_->TakeRoot(this);
  parent_ = nullptr;
  scene_ = nullptr;
}

namespace {
SceneObject* FindByName(const SceneObjectPtr& o, std::string_view name) {
  // An inactive object hides its whole subtree from the search.
  if (o->IsDestroyed() || !o->activeSelf()) return nullptr;
  if (o->Name() == name) return o.get();
  for (auto& c : o->children())
    if (auto* f = FindByName(c, name)) return f;
  return nullptr;
}
void CollectTag(const SceneObjectPtr& o, std::string_view tag, std::vector<SceneObject*>& out) {
  if (o->IsDestroyed() || !o->activeSelf()) return;
  if (o->tag() == tag) out.push_back(o.get());
  for (auto& c : o->children()) CollectTag(c, tag, out);
}
}  // namespace

SceneObject* SceneObject::Find(std::string_view nameOrPath) {
  Engine* e = Engine::Current();
  if (!e || nameOrPath.empty()) return nullptr;
  // "HUD" matches at any depth, "/HUD" only a root, and "HUD/Bar" starts from a root named HUD,
  // with or without the leading slash.
  bool rootOnly = nameOrPath.front() == '/';
  if (rootOnly) nameOrPath.remove_prefix(1);
  size_t slash = nameOrPath.find('/');
  for (Scene* sc : e->loadedScenes()) {
    for (auto& root : sc->roots()) {
      if (slash == std::string_view::npos) {
        if (rootOnly) {
          if (root->Name() == nameOrPath && root->activeSelf() && !root->IsDestroyed()) return root.get();
        } else if (auto* f = FindByName(root, nameOrPath)) {
          return f;
        }
        continue;
      }
      if (root->IsDestroyed() || root->Name() != nameOrPath.substr(0, slash)) continue;
      Transform* t = root->transform()->Find(nameOrPath.substr(slash + 1));
      // Transform::Find also passes through inactive objects, so activity is checked here; a
      // failure moves on to the next root.
      if (t && t->sceneObject()->activeInHierarchy()) return t->sceneObject();
    }
  }
  return nullptr;
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
  auto all = FindGameObjectsWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

std::vector<SceneObject*> SceneObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<SceneObject*> out;
  Engine* e = Engine::Current();
  if (!e) return out;
  for (Scene* sc : e->loadedScenes())
    for (auto& root : sc->roots()) CollectTag(root, tag, out);
  return out;
}

void SceneObject::DontDestroyOnLoad() {
  // Moves the whole tree, since only roots belong to a scene directly. keep owns it between the
  // two scenes.
  SceneObject* root = this;
  while (root->parent_) root = root->parent_;
  Engine* e = Engine::Current();
  if (!e || !root->scene_ || root->scene_ == e->persistentScene()) return;
  auto keep = root->scene_->TakeRoot(root);
  e->persistentScene()->AddRoot(keep);
}

// ---- Scene

void Scene::AddRoot(SceneObjectPtr obj) {
  obj->scene_ = this;
  obj->parent_ = nullptr;
  roots_.push_back(std::move(obj));
}

// Hands ownership to the caller: dropping the result may free the object. Returns null and changes
// nothing if obj is not a root of this scene.
SceneObjectPtr Scene::TakeRoot(SceneObject* obj) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& p) { return p.get() == obj; });
  if (it == roots_.end()) return nullptr;
  auto keep = *it;
  roots_.erase(it);
  obj->scene_ = nullptr;
  return keep;
}

void Scene::DestroyAll() {
  // Iterates over a copy because a destroyed root removes itself from roots_ through TakeRoot.
  auto roots = roots_;
  for (auto& r : roots) r->DestroyNow();
  roots_.clear();
}

}  // namespace engine
