/*
 * Registers the event components under the names and base types that the registry knows them by,
 * then links their Lua bindings. The engine's own UI components go first, as types here name
 * Graphic as their base.
 */
#include "ui/events/UiEventsComponents.h"

#include "engine/core/component_fields.h"
#include "engine/ui/event_system.h"
#include "ui/events/DragAgent.h"
#include "ui/events/GuideEventFilter.h"
#include "ui/events/RaycasterFilerGuide.h"
#include "ui/events/UIEvent.h"
#include "ui/events/UIEventTrigger.h"

void LinkUiEventsLuaBindings();

void RegisterUiEventsComponents() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a call made during registration returns at once.
  done = true;
  engine::RegisterUiComponents();
  engine::RegisterComponent<UIEventTrigger>("UIEventTrigger", "Graphic");
  engine::RegisterComponent<UIEvent>("UIEvent", "Behaviour");
  engine::RegisterComponent<DragAgent>("DragAgent", "Behaviour");
  engine::RegisterComponent<GuideEventFilter>("GuideEventFilter", "Graphic")
      .Field("raycastLocationValid", &GuideEventFilter::raycastLocationValid)
      .Field("evtTarget", &GuideEventFilter::evtTarget);
  engine::RegisterComponent<RaycasterFilerGuide>("RaycasterFilerGuide", "Behaviour").Field("objTarget", &RaycasterFilerGuide::objTarget);
  LinkUiEventsLuaBindings();
}
