/*
 * Sizes the content as the cells plus the gaps between them, one gap fewer than cells on each
 * axis. SetXY only stores the counts; ReferesAutoSize has to follow to apply them.
 */
#include "ui/views/PageViewAutoSize.h"

#include <fmt/format.h>

#include "engine/core/console.h"
#include "engine/ui/scroll_rect.h"

void PageViewAutoSize::Start() { rect = engine::Ref<engine::ScrollRect>(GetComponent<engine::ScrollRect>()); }

void PageViewAutoSize::SetXY(int x, int y) {
  accountx = x;
  accouny = y;
}

void PageViewAutoSize::ReferesAutoSize() {
  // Three columns with offsetX 10 give 10 * 2 + 3 * 170 = 530.
  const float width = offsetX * static_cast<float>(accountx - 1) + static_cast<float>(accountx) * kCellSize;
  const float height = offsetY * static_cast<float>(accouny - 1) + static_cast<float>(accouny) * kCellSize;
  engine::Console::Log(fmt::format("tempWidth{}", width));
  engine::RectTransform* c = content.get();
  if (!c) return;
  c->SetSizeWithCurrentAnchors(0, width);
  c->SetSizeWithCurrentAnchors(1, height);
}
