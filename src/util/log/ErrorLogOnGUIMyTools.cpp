#include "util/log/ErrorLogOnGUIMyTools.h"

#include "engine/core/console.h"
#include "util/format.h"

engine::Rect ErrorLogOnGUIMyTools::DefaultRect() {
  const auto& p = engine::Platform::Current();
  return {0, 300, static_cast<float>(p.screenWidth), p.screenHeight / 2.0f};
}

void ErrorLogOnGUIMyTools::Start() {
  instance = engine::Ref<ErrorLogOnGUIMyTools>(this);
  engine::Ref<ErrorLogOnGUIMyTools> self(this);
  listener_ = engine::Console::AddListener([self](std::string_view message, std::string_view stack, engine::LogType type) {
    auto* me = self.get();
    if (!me || (type != engine::LogType::Error && type != engine::LogType::Exception)) return;
    me->m_IsVisible = true;
    me->m_logEntries.push_back(util::Format("{0}\n{1}", std::string(message), std::string(stack)));
  });
}

void ErrorLogOnGUIMyTools::OnDestroy() {
  if (listener_) engine::Console::RemoveListener(listener_);
  listener_ = 0;
  if (instance.get() == this) instance.reset();
}
