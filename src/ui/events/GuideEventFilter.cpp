/*
 * Decides which pointer positions the filter layer catches and where a caught click goes.
 * OnPointerClick raycasts again at the click and walks the hits in order: a free object with a
 * click handler gets the click first, otherwise the target does, after the one-shot handler has
 * run. Free objects are found by walking up the parents, so declaring a parent free covers its
 * children.
 */
#include "ui/events/GuideEventFilter.h"

#include <algorithm>

#include "engine/core/console.h"
#include "ui/events/ScreenRect.h"

using engine::EventTriggerType;
using engine::ExecuteEvents;
using engine::SceneObject;

// Room for chains of 30 ancestors without reallocating; longer ones still fit.
std::vector<engine::Transform*> GuideEventFilter::s_InternalTransformList = [] {
  std::vector<engine::Transform*> v;
  v.reserve(30);
  return v;
}();

void GuideEventFilter::SetEventTarget(SceneObject* target) {
  evtTarget = target ? engine::Ref<SceneObject>(target) : engine::Ref<SceneObject>();
}

void GuideEventFilter::AddIgnoreGameObject(SceneObject* go) {
  if (!go || go->IsDestroyed()) return;
  dictIgnoreGameObject.try_emplace(go->GetInstanceID(), engine::Ref<SceneObject>(go));
}

void GuideEventFilter::RemoveIgnoreGameObject(SceneObject* go) {
  if (!go) return;
  dictIgnoreGameObject.erase(go->GetInstanceID());
}

bool GuideEventFilter::IsIgnored(const SceneObject* go) const {
  if (!go) return false;
  auto it = dictIgnoreGameObject.find(go->GetInstanceID());
  // The id alone is not enough: the stored reference must still give this very object.
  return it != dictIgnoreGameObject.end() && it->second.get() == go;
}

void GuideEventFilter::OnDestroy() { dictIgnoreGameObject.clear(); }

// Outside blocking mode only the target's rectangle is caught; without a target nothing is, and
// the pointer goes to what lies beneath.
bool GuideEventFilter::IsRaycastLocationValid(engine::Vector2 screenPoint) const {
  if (raycastLocationValid) return true;
  SceneObject* target = evtTarget.get();
  return target && uievents::RectContainsScreenPoint(target, screenPoint);
}

bool GuideEventFilter::FreeChain(SceneObject* hit) const {
  for (SceneObject* o = hit; o; o = o->parent())
    if (IsIgnored(o)) return true;
  return false;
}

void GuideEventFilter::RunHandler() {
  if (!evtHandler) return;
  // Cleared before the call: the handler runs once per setting, even if it sets a new one.
  auto handler = std::move(evtHandler);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly.
  evtHandler = nullptr;
  try {
    handler();
  } catch (const std::exception& e) {
    // The exception stops here, so the target still receives its click afterwards.
    engine::Console::Error(std::string("GuideEventFilter handler failed: ") + e.what());
  }
}

void GuideEventFilter::OnPointerClick(engine::PointerEventData& d) {
  // A click passed on down a chain that leads back here would come round again.
  if (routing_) return;
  routing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{routing_};
  auto keep = sceneObject()->shared();

  std::vector<engine::RaycastResult> hits;
  if (engine::EventSystem* es = engine::EventSystem::current()) es->RaycastAll(d, hits);
  SceneObject* self = sceneObject();

  for (auto& h : hits) {
    SceneObject* hit = h.sceneObject.get();
    // Leaving this loop by a delivered click keeps evtHandler for a later one.
    if (!hit || hit == self || !FreeChain(hit)) continue;
    SceneObject* handler = ExecuteEvents::GetEventHandler(hit, EventTriggerType::PointerClick);
    if (!handler) continue;
    // Handled even if the handler destroys its object.
    auto handlerKeep = handler->shared();
    ExecuteEvents::Execute(handler, d, EventTriggerType::PointerClick);
    return;
  }

  SceneObject* target = evtTarget.get();
  if (!target) return;
  // With the filter as its own target only the handler runs; a click sent to itself would be
  // dropped by routing_.
  if (target == self) {
    RunHandler();
    return;
  }
  for (auto& h : hits) {
    SceneObject* hit = h.sceneObject.get();
    if (!hit || hit == self) continue;
    s_InternalTransformList.clear();
    // For a hit on an icon inside a target button inside a canvas the list is icon, button,
    // canvas, and the target is found second.
    for (SceneObject* o = hit; o; o = o->parent()) s_InternalTransformList.push_back(o->transform());
    bool found = std::find(s_InternalTransformList.begin(), s_InternalTransformList.end(), target->transform()) !=
                 s_InternalTransformList.end();
    s_InternalTransformList.clear();
    if (!found) continue;
    engine::Console::Log("====>> Target Handled：" + uievents::Describe(target));
    auto targetKeep = target->shared();
    RunHandler();
    ExecuteEvents::Execute(target, d, EventTriggerType::PointerClick);
    return;
  }
  engine::Console::Warning("====>> GuideEventFilter Target not Found!");
}
