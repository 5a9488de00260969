/*
 * Runs messages across a banner one at a time. AddMessage wakes the banner if needed, queues the
 * text and starts the Scroll routine unless one is running. Scroll empties the queue, then hides
 * the banner.
 */
#include "ui/effects/NoticeController.h"

#include "engine/core/console.h"
#include "engine/tween/tween.h"

namespace {

// Parentheses matter: braces would build a two-character string from 24 and '@'.
const std::string kAts(24, '@');

// The text's local x. A rectangle's place is its anchored position (layout derives the local
// position from it), so both move together.
void SetLocalX(engine::Transform& t, float x) {
  if (t.IsRect()) {
    auto& r = static_cast<engine::RectTransform&>(t);
    // Must run before localPosition.x is overwritten, or the difference would be zero. Going from
    // local x 100 to 780 moves an anchored x of 60 to 740.
    r.anchoredPosition.x += x - t.localPosition.x;
  }
  t.localPosition.x = x;
}

}  // namespace

void NoticeController::Start() { Init(); }

void NoticeController::Init() {
  engine::Console::Log("Init Script" + kAts);
  m_MsgQueue = {};
}

void NoticeController::AddMessage(const std::string& msg) {
  engine::Console::Log("Enter Addmessage" + kAts);
  engine::SceneObject* banner = sceneObject();
  if (banner && !banner->activeSelf()) {
    engine::Console::Log("不存在激活" + kAts);
    banner->SetActive(true);
    // Init empties the queue, so it has to come before the push below.
    Init();
  }
  m_MsgQueue.push(msg);
  engine::Console::Log("入队列" + kAts);
  if (!isScrolling) StartRoutine(Scroll());
}

engine::Routine NoticeController::Scroll() {
  while (!m_MsgQueue.empty()) {
    std::string msg = std::move(m_MsgQueue.front());
    m_MsgQueue.pop();
    engine::Text* txt = m_TxtMsg.get();
    float width = 0;
    if (txt) {
      txt->SetText(msg);
      width = txt->preferredWidth();
    }
    // A text 300 wide gives 300 + 780 + 400 = 1480, and so a wait of 7.4 s. Without a label the
    // width is 0 and the wait is 5.9 s.
    const float distance = width + kStartX - kEndX;
    const float duration = distance / kSpeed;
    isScrolling = true;
    if (txt) {
      engine::Ref<engine::Transform> t(txt->transform());
      SetLocalX(*t, kStartX);
      engine::tween::FloatTo(kStartX, -distance, duration, [t](float x) {
           if (engine::Transform* tr = t.get()) SetLocalX(*tr, x);
         })
          ->SetEase(engine::tween::Ease::Linear)
          ->SetTarget(engine::Ref<engine::Object>(txt->sceneObject()));
    }
    co_await engine::Seconds(duration);
    engine::Console::Log("0");  // the repeat count left: a message crosses once
    co_await engine::NextFrame();
  }
  isScrolling = false;
  if (engine::SceneObject* banner = sceneObject()) banner->SetActive(false);
}
