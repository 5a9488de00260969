// The tutorial's full-screen click filter: swallows clicks except on one target and on objects
// declared free, runs a one-shot handler when the target is clicked and passes the click on.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

class GuideEventFilter : public engine::Graphic, public engine::IPointerClickHandler {
 public:
  std::string_view TypeName() const override { return "GuideEventFilter"; }

  // Blocking mode: the layer catches every touch on its area.
  bool raycastLocationValid = false;
  engine::Ref<engine::SceneObject> evtTarget;
  std::function<void()> evtHandler;
  // Objects whose clicks pass freely, by instance id.
  std::unordered_map<int, engine::Ref<engine::SceneObject>> dictIgnoreGameObject;
  // Scratch list for the ancestor chains of the hits.
  static std::vector<engine::Transform*> s_InternalTransformList;

  void SetRaycastLocationValid(bool valid) { raycastLocationValid = valid; }
  void SetEventTarget(engine::SceneObject* target);
  void SetEventTargetHandler(std::function<void()> func) { evtHandler = std::move(func); }
  void AddIgnoreGameObject(engine::SceneObject* go);
  void RemoveIgnoreGameObject(engine::SceneObject* go);
  bool IsIgnored(const engine::SceneObject* go) const;

  bool IsRaycastLocationValid(engine::Vector2 screenPoint) const override;
  void OnPointerClick(engine::PointerEventData& d) override;

  void OnPopulateMesh(engine::VertexHelper& vh, const engine::RectTransform::RectF&) override { vh.Clear(); }
  void OnDestroy() override;

 private:
  bool FreeChain(engine::SceneObject* hit) const;
  void RunHandler();
  bool routing_ = false;
};
