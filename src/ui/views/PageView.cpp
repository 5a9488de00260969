/*
 * Start turns each page into a normalized scroll position in posList, and the other methods pick
 * their targets from that list. A released drag or AnimPageTo sets targethorizontal and restarts
 * startTime, then Update moves the scroll there frame by frame. stopMove and isDrag hold Update
 * back, but autoMove overrides both and also blocks new drags and glides until it arrives.
 */
#include "ui/views/PageView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/ui/scroll_rect.h"

void PageView::Start() {
  rect = engine::Ref<engine::ScrollRect>(GetComponent<engine::ScrollRect>());
  posList.clear();
  engine::RectTransform* c = content.get();
  engine::RectTransform* own = sceneObject()->rectTransform();
  if (!c || !own) return;
  const float width = own->rect().width;
  const float range = c->rect().width - width;
  const int pages = c->transform()->childCount();
  // For a view 400 wide and content 1200 wide, range is 800, so three pages get 0, 0.5 and 1.
  for (int i = 0; i < pages; ++i) {
    // Content no wider than the view cannot scroll: every page sits at the start (the plain
    // formula divides by zero for a single page).
    posList.push_back(range == 0 ? 0.0f : width * static_cast<float>(i) / range);
  }
}

float PageView::Horizontal() const {
  engine::ScrollRect* s = rect.get();
  return s ? s->horizontalNormalizedPosition() : 0.0f;
}

void PageView::SetHorizontal(float v) {
  if (engine::ScrollRect* s = rect.get()) s->SetHorizontalNormalizedPosition(v);
}

void PageView::Update() {
  if ((isDrag || stopMove) && !autoMove) return;
  engine::Engine* e = engine::Engine::Current();
  startTime += e ? static_cast<float>(e->time().deltaTime) : 0.0f;
  const float t = startTime * smooting;
  const float current = Horizontal();
  // Each frame covers a growing share of the distance still left, which eases the motion. The
  // share reaches 1 after 1 / smooting seconds, 0.25 at the default of 4; the cap prevents
  // overshooting.
  SetHorizontal(current + (targethorizontal - current) * std::min(t, 1.0f));
  if (t < 1) return;
  if (autoMove) {
    // Cleared before SetPageIndex, so that an OnPageChanged handler can start the next glide;
    // AnimPageTo returns at once while autoMove is set. This path reports the page on arrival, a
    // drag already on release.
    autoMove = false;
    startTime = 0;
    SetPageIndex(autoMovePage);
  } else {
    stopMove = true;
    startTime = 0;
  }
}

void PageView::pageTo(int index) {
  if (!ValidPage(index)) {
    engine::Console::Warning("页码不存在");
    return;
  }
  SetHorizontal(posList[static_cast<size_t>(index)]);
  SetPageIndex(index);
}

void PageView::AnimPageTo(int index) {
  if (autoMove) return;
  if (!ValidPage(index)) {
    engine::Console::Warning("页码不存在");
    return;
  }
  autoMove = true;
  autoMovePage = index;
  targethorizontal = posList[static_cast<size_t>(index)];
  startTime = 0;
}

void PageView::SetPageIndex(int index) {
  // The same page again raises no callback. The initial -1 lets page 0 be reported the first time.
  if (currentPageIndex == index) return;
  currentPageIndex = index;
  if (OnPageChanged) OnPageChanged(index);
}

void PageView::OnBeginDrag(engine::PointerEventData&) {
  if (autoMove) return;
  isDrag = true;
  startDragHorizontal = Horizontal();
}

void PageView::OnEndDrag(engine::PointerEventData&) {
  if (autoMove) return;
  isDrag = false;
  // Without pages there is nothing to land on.
  if (posList.empty()) return;
  const float current = Horizontal();
  // Extends the drag beyond its release point: from 0.2 to 0.3 with sensitivity 2 gives 0.3 + 0.1
  // * 2 = 0.5. With the default 0 the release point itself counts.
  const float projected = std::clamp(current + (current - startDragHorizontal) * sensitivity, 0.0f, 1.0f);
  int index = 0;
  float best = std::abs(posList[0] - projected);
  for (size_t i = 0; i < posList.size(); ++i) {
    const float d = std::abs(posList[i] - projected);
    // The strict comparison gives a tie to the lower page.
    if (d < best) {
      best = d;
      index = static_cast<int>(i);
    }
    engine::Console::Log("index " + std::to_string(index));
  }
  engine::Console::Log("index " + std::to_string(index));
  SetPageIndex(index);
  startTime = 0;
  stopMove = false;
  targethorizontal = posList[static_cast<size_t>(index)];
}
