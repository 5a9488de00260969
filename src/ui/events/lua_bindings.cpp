// Lua registration of UIEventTrigger, UIEvent, DragAgent, GuideEventFilter and RaycasterFilerGuide.
#include "engine/lua/registry.h"
#include "ui/events/DragAgent.h"
#include "ui/events/GuideEventFilter.h"
#include "ui/events/RaycasterFilerGuide.h"
#include "ui/events/UIEvent.h"
#include "ui/events/UIEventTrigger.h"

using engine::lua::Function;
using engine::lua::Value;

// The macro provides r, the registry that receives the classes, and defines LuaBind_UiEvents,
// which the link function below refers to.
LUA_BINDINGS(UiEvents) {
  // The trigger property has a getter only: scripts can read the component that Awake found but
  // not swap it. The evt argument is a plain number, and one outside the valid range throws in
  // CheckedType before any entry is changed.
  r.Class<UIEventTrigger>("UIEventTrigger")
      .Base<engine::Graphic>()
      .Property("trigger", [](const UIEventTrigger& t) { return t.trigger.get(); })
      .Method("AddListener", &UIEventTrigger::AddListener, {"evt", "func"})
      .Method("SetListener", &UIEventTrigger::SetListener, {"evt", "func"})
      .Method("RemoveListener", &UIEventTrigger::RemoveListener, {"evt", "func"})
      .Method("RemoveAllListeners", &UIEventTrigger::RemoveAllListeners);

  // Scripts use onPressUp and onPressDown without the m_ prefix; the same names appear in the log
  // when a listener fails.
  r.Class<UIEvent>("UIEvent")
      .Base<engine::Behaviour>()
      .Event("onPressUp", &UIEvent::m_OnPressUp)
      .Event("onPressDown", &UIEvent::m_OnPressDown);

  // The last event is spelled onDropHandle, unlike its three neighbours, and scripts must use that
  // spelling.
  r.Class<DragAgent>("DragAgent")
      .Base<engine::Behaviour>()
      .Event("onBeginDragHandler", &DragAgent::onBeginDragHandler)
      .Event("onDragHandler", &DragAgent::onDragHandler)
      .Event("onEndDragHandler", &DragAgent::onEndDragHandler)
      .Event("onDropHandle", &DragAgent::onDropHandle);

  // Assigning evtTarget goes through SetEventTarget, so the property and the method take the same
  // path. The raycastLocationValid field, by contrast, is written directly, beside its setter
  // method.
  r.Class<GuideEventFilter>("GuideEventFilter")
      .Base<engine::Graphic>()
      .Field("raycastLocationValid", &GuideEventFilter::raycastLocationValid)
      .Property("evtTarget", [](const GuideEventFilter& g) { return g.evtTarget.get(); },
                [](GuideEventFilter& g, engine::SceneObject* o) { g.SetEventTarget(o); })
      .Method("SetRaycastLocationValid", &GuideEventFilter::SetRaycastLocationValid, {"valid"})
      .Method("SetEventTarget", &GuideEventFilter::SetEventTarget, {"target"})
      .Method("SetEventTargetHandler", [](GuideEventFilter& g, Function f) {
        // An empty Lua function becomes an empty std::function, so the filter can tell that no
        // handler is set. A wrapper around it would look like a valid handler. Otherwise the
        // lambda keeps its own copy of the function.
        g.SetEventTargetHandler(f ? std::function<void()>([f] { f.Call(); }) : std::function<void()>());
      }, {"func"})
      .Method("AddIgnoreGameObject", &GuideEventFilter::AddIgnoreGameObject, {"go"})
      .Method("RemoveIgnoreGameObject", &GuideEventFilter::RemoveIgnoreGameObject, {"go"})
      // Screen-space canvases are placed in screen pixels, so the event camera changes nothing.
      .Method("IsRaycastLocationValid", [](const GuideEventFilter& g, engine::Vector2 p, Value /*camera*/) {
        return g.IsRaycastLocationValid(p);
      }, {"screenPoint", "camera"})
      .Method("OnPointerClick", [](GuideEventFilter& g, engine::PointerEventData d) { g.OnPointerClick(d); }, {"eventData"});

  // Assigning objTarget and calling SetTargetObj do the same thing. A null target clears the
  // reference, after which the element catches touches everywhere.
  r.Class<RaycasterFilerGuide>("RaycasterFilerGuide")
      .Base<engine::Behaviour>()
      .Property("objTarget", [](const RaycasterFilerGuide& f) { return f.objTarget.get(); },
                [](RaycasterFilerGuide& f, engine::SceneObject* o) { f.SetTargetObj(o); })
      .Method("SetTargetObj", &RaycasterFilerGuide::SetTargetObj, {"target"})
      .Method("IsRaycastLocationValid", [](const RaycasterFilerGuide& f, engine::Vector2 p, Value /*camera*/) {
        // The camera argument is accepted for the two-argument call and ignored; the test uses the
        // screen point alone.
        return f.IsRaycastLocationValid(p);
      }, {"screenPoint", "camera"});
}

// Called from the module's registration so the block above is linked.
void LinkUiEventsLuaBindings() { (void)&LuaBind_UiEvents; }
