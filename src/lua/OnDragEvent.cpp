/*
 * Hands each drag event to the scroll view first and to the listener second. OnEnable and Start
 * settle which scroll view that is; the handlers fetch it anew per event, so without one the
 * listener is still told.
 */
#include "lua/OnDragEvent.h"

#include "lua/api/Util.h"

namespace LuaFramework {

void OnDragEvent::OnEnable() {
  mTrans = engine::Ref<engine::Transform>(transform());
  // A view set under the older field moves over only when scrollView is empty.
  if (!scrollView && draggablePanel) {
    scrollView = draggablePanel;
    draggablePanel = {};
  }
  // On the first enable Start has not run yet and will do the search itself.
  if (mStarted && (mAutoFind || !mScroll)) FindScrollView();
}

void OnDragEvent::Start() {
  mStarted = true;
  FindScrollView();
}

void OnDragEvent::FindScrollView() {
  engine::ScrollRect* found = nullptr;
  // Starts at this object and climbs, so the nearest ScrollRect wins.
  for (engine::SceneObject* o = sceneObject(); o && !found; o = o->parent()) found = o->GetComponent<engine::ScrollRect>();
  if (!scrollView) {
    scrollView = found ? engine::Ref<engine::ScrollRect>(found) : engine::Ref<engine::ScrollRect>();
    mAutoFind = true;
  } else if (scrollView.get() == found) {
    mAutoFind = true;
  }
  mScroll = scrollView;
}

void OnDragEvent::Notify(DragState state, engine::PointerEventData& d) {
  if (OnEventDrag) OnEventDrag(state, d);
}

void OnDragEvent::OnInitializePotentialDrag(engine::PointerEventData& d) {
  if (engine::ScrollRect* s = scrollView.get()) s->OnInitializePotentialDrag(d);
}

void OnDragEvent::OnBeginDrag(engine::PointerEventData& d) {
  if (!Tracked(d)) return;
  if (engine::ScrollRect* s = scrollView.get()) s->OnBeginDrag(d);
  Notify(DragState::Start, d);
}

void OnDragEvent::OnDrag(engine::PointerEventData& d) {
  if (!Tracked(d)) return;
  // The list scrolls only while the pointer is over UI, but the listener hears every move.
  if (engine::ScrollRect* s = scrollView.get())
    if (Util::IsOverUI(d.position)) s->OnDrag(d);
  Notify(DragState::DragMoving, d);
}

void OnDragEvent::OnEndDrag(engine::PointerEventData& d) {
  if (!Tracked(d)) return;
  if (engine::ScrollRect* s = scrollView.get()) s->OnEndDrag(d);
  Notify(DragState::End, d);
}

}  // namespace LuaFramework
