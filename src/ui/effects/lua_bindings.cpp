// Lua registration of the text effects scripts use: the step typewriter and the notice banner.
#include "engine/lua/registry.h"
#include "ui/effects/GUIPrintMachine.h"
#include "ui/effects/NoticeController.h"

LUA_BINDINGS(UiEffects) {
  // Scripts can write anIndex, which is why Update checks it for negative values too. Writing word
  // after Start changes what BeakAction shows but not the units being printed, since those were
  // converted in Start. The mainText setter turns a null pointer into an empty reference; if that
  // happens before Start, Start falls back to the Text on its own object. The source property has
  // no setter.
  r.Class<GUIPrintMachine>("GUIPrintMachine")
      .Base<engine::Behaviour>()
      .Field("letterPause", &GUIPrintMachine::letterPause)
      .Field("delPasuse", &GUIPrintMachine::delPasuse)
      .Field("anIndex", &GUIPrintMachine::anIndex)
      .Field("soundPlayIdex", &GUIPrintMachine::soundPlayIdex)
      .Field("isStart", &GUIPrintMachine::isStart)
      .Field("clip", &GUIPrintMachine::clip)
      .Property("source", [](const GUIPrintMachine& m) { return m.source.get(); })
      .Field("word", &GUIPrintMachine::word)
      .Field("text", &GUIPrintMachine::text)
      .Property("mainText", [](const GUIPrintMachine& m) { return m.mainText.get(); },
                [](GUIPrintMachine& m, engine::Text* t) { m.mainText = t ? engine::Ref<engine::Text>(t) : engine::Ref<engine::Text>(); })
      // Callbacks are set from Lua; reading one tells whether it is set.
      .Property("animExitAction", [](const GUIPrintMachine& m) { return static_cast<bool>(m.animExitAction); },
                [](GUIPrintMachine& m, std::function<void()> f) { m.animExitAction = std::move(f); })
      .Property("onceTextAction", [](const GUIPrintMachine& m) { return static_cast<bool>(m.onceTextAction); },
                [](GUIPrintMachine& m, std::function<void()> f) { m.onceTextAction = std::move(f); })
      .Method("StartPlay", &GUIPrintMachine::StartPlay)
      .Method("BeakAction", &GUIPrintMachine::BeakAction);

  // The messageCount property covers waiting messages only, as Scroll removes a message from the
  // queue before showing it: with one crossing and two waiting it reads 2. Calling Init from a
  // script therefore drops the waiting ones while the current one finishes its run. Both
  // isScrolling and messageCount are read-only, which leaves the scrolling state to AddMessage and
  // Scroll.
  r.Class<NoticeController>("NoticeController")
      .Base<engine::Behaviour>()
      .Property("m_TxtMsg", [](const NoticeController& n) { return n.m_TxtMsg.get(); },
                [](NoticeController& n, engine::Text* t) { n.m_TxtMsg = t ? engine::Ref<engine::Text>(t) : engine::Ref<engine::Text>(); })
      .Property("isScrolling", [](const NoticeController& n) { return n.isScrolling; })
      .Property("messageCount", [](const NoticeController& n) { return static_cast<int>(n.m_MsgQueue.size()); })
      .Method("Init", &NoticeController::Init)
      .Method("AddMessage", &NoticeController::AddMessage, {"msg"});
}

// Referenced by the component registration so the block above is linked.
void LinkUiEffectsLuaBindings() { (void)&LuaBind_UiEffects; }
