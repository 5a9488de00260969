/*
 * Shows engine errors on screen by joining a console listener to a GUI drawer. Start registers
 * both: the listener turns each error or exception into an entry and raises the visible flag, and
 * the drawer paints the list. Entries that arrive during a drawing pass wait in pending_ and join
 * the list when the pass ends. OnDestroy undoes both registrations.
 */
#include "util/log/ErrorLogOnGUIMyTools.h"

#include "engine/core/console.h"
#include "engine/gui/gui.h"
#include "util/format.h"

engine::Rect ErrorLogOnGUIMyTools::DefaultRect() {
  const auto& p = engine::Platform::Current();
  return {0, 300, static_cast<float>(p.screenWidth), p.screenHeight / 2.0f};
}

void ErrorLogOnGUIMyTools::Start() {
  instance = engine::Ref<ErrorLogOnGUIMyTools>(this);
  // Both callbacks hold this Ref and test what it yields, so a call that comes when the object is
  // no longer there does nothing.
  engine::Ref<ErrorLogOnGUIMyTools> self(this);
  listener_ = engine::Console::AddListener([self](std::string_view message, std::string_view stack, engine::LogType type) {
    auto* me = self.get();
    if (!me || (type != engine::LogType::Error && type != engine::LogType::Exception)) return;
    me->m_IsVisible = true;
    me->AddEntry(util::Format("{0}\n{1}", std::string(message), std::string(stack)));
  });
  drawer_ = engine::GuiSystem::AddDrawer([self] {
    if (auto* me = self.get()) me->DrawGui();
  });
}

void ErrorLogOnGUIMyTools::AddEntry(std::string entry) {
  if (drawing_) {
    pending_.push_back(std::move(entry));
    return;
  }
  m_logEntries.push_back(std::move(entry));
  // Erases from the front, so 201 entries against a limit of 200 lose exactly the oldest one.
  if (m_logEntries.size() > kMaxEntries)
    m_logEntries.erase(m_logEntries.begin(), m_logEntries.begin() + static_cast<long>(m_logEntries.size() - kMaxEntries));
}

void ErrorLogOnGUIMyTools::DrawGui() {
  if (!ShouldDraw() || !enabled()) return;
  // Ends the drawing state even when drawing throws, before the GUI logs that error (which
  // reaches this window again as an entry).
  struct Drawing {
    ErrorLogOnGUIMyTools& w;
    explicit Drawing(ErrorLogOnGUIMyTools& x) : w(x) { w.drawing_ = true; }
    ~Drawing() {
      w.drawing_ = false;
      std::vector<std::string> later;
      // With drawing_ already false and pending_ emptied by the swap, AddEntry puts these into the
      // list instead of queueing them again.
      later.swap(w.pending_);
      for (auto& e : later) w.AddEntry(std::move(e));
    }
  } drawing(*this);
  m_WindowRect = engine::ImmediateGui::Window(0, m_WindowRect, [this](int) { DrawWindow(); }, kTitle);
}

void ErrorLogOnGUIMyTools::DrawWindow() {
  using engine::ImmediateGui;
  // The larger button font is this window's alone.
  engine::GuiSkin& skin = ImmediateGui::skin();
  struct SkinScope {
    engine::GuiSkin& s;
    engine::GuiSkin saved;
    ~SkinScope() { s = saved; }
  } restore{skin, skin};
  skin.buttonFontSize = kButtonFontSize;

  ImmediateGui::BeginRow();
  bool clear = ImmediateGui::FlowButton(kClearLabel, {200, 100});
  bool close = ImmediateGui::FlowButton(kCloseLabel, {200, 100});
  ImmediateGui::FlowButton(kNoticeLabel, {800, 100});
  ImmediateGui::EndRow();
  m_scrollPositionText = ImmediateGui::BeginFlowScrollView(m_scrollPositionText);
  for (const std::string& e : m_logEntries) DrawEntry(e);
  ImmediateGui::EndFlowScrollView();
  // Clicks are acted on after the loop, so Clear does not empty m_logEntries while it is being
  // iterated.
  if (clear) Clear();
  if (close) Close();
}

void ErrorLogOnGUIMyTools::DrawEntry(const std::string& entry) {
  engine::ImmediateGui::FlowTextArea(entry, kEntryMaxLength, {kEntryFontSize, engine::Color{1, 0, 0, 1}});
}

void ErrorLogOnGUIMyTools::OnDestroy() {
  // Zero stands for "not registered", so a second call, or one without Start, removes nothing.
  if (listener_) engine::Console::RemoveListener(listener_);
  listener_ = 0;
  if (drawer_) engine::GuiSystem::RemoveDrawer(drawer_);
  drawer_ = 0;
  if (instance.get() == this) instance.reset();
}
