// The on-screen "Console" window: its entries, its buttons under scripted pointer input, errors
// raised while it draws, and how it looks on the headless display.
#include <gtest/gtest.h>

#include "engine/core/console.h"
#include "engine/core/input.h"
#include "engine/gui/gui.h"
#include "engine/render/render_fixture.h"
#include "util/log/ErrorLogOnGUIMyTools.h"

namespace {

using namespace engine;

// Draws each entry like the window, and reports what the list looked like meanwhile.
class ProbedWindow : public ErrorLogOnGUIMyTools {
 public:
  std::function<void(const std::string&)> onEntry;
  std::vector<size_t> sizesWhileDrawn;

 protected:
  void DrawEntry(const std::string& entry) override {
    sizesWhileDrawn.push_back(m_logEntries.size());
    if (onEntry) onEntry(entry);
    ErrorLogOnGUIMyTools::DrawEntry(entry);
  }
};

class ConsoleWindowTest : public ::testing::Test {
 protected:
  static constexpr float kW = 800, kH = 600;
  void SetUp() override {
    Input::Reset();
    Console::SetSink([](LogType, std::string_view) {});
    gui.displaySize = {kW, kH};
    gui.Attach(eng);
    obj = SceneObject::Create("Tools");
    w = obj->AddComponent<ProbedWindow>();
    w->m_IsEnableOn = true;
    w->m_WindowRect = {0, 0, kW, kH};
    eng.Step(1.0 / 60);
  }
  void TearDown() override {
    DestroyImmediate(obj.get());
    Console::SetSink(nullptr);
    Input::Reset();
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) eng.Step(1.0 / 60);
  }
  void Click(float x, float y) {
    Input::SetMousePosition({x, kH - y});
    Step(2);
    Input::SetMouseButton(0, true);
    Step();
    Input::SetMouseButton(0, false);
    Step();
  }

  Engine eng{std::make_shared<VirtualClock>()};
  GuiSystem gui;
  SceneObjectPtr obj;
  ProbedWindow* w = nullptr;
};

TEST_F(ConsoleWindowTest, EntriesAreCappedOldestFirst) {
  const size_t n = ErrorLogOnGUIMyTools::kMaxEntries + 5;
  for (size_t i = 0; i < n; ++i) Console::Error("error " + std::to_string(i));
  ASSERT_EQ(w->m_logEntries.size(), ErrorLogOnGUIMyTools::kMaxEntries);
  EXPECT_EQ(w->m_logEntries.front(), "error 5\n");
  EXPECT_EQ(w->m_logEntries.back(), "error " + std::to_string(n - 1) + "\n");
  Step(2);  // drawing a full list works
  EXPECT_EQ(w->sizesWhileDrawn.size(), 2 * ErrorLogOnGUIMyTools::kMaxEntries);
}

TEST_F(ConsoleWindowTest, AnErrorRaisedWhileDrawingWaitsAndNeverReentersTheWindow) {
  Console::Error("first");
  Console::Error("second");
  w->onEntry = [](const std::string& e) {
    if (e.rfind("drawn:", 0) != 0) Console::Error("drawn:" + e.substr(0, e.find('\n')));
  };
  Step();
  // The list kept its size while drawn; the two errors came in afterwards.
  EXPECT_EQ(w->sizesWhileDrawn, (std::vector<size_t>{2, 2}));
  ASSERT_EQ(w->m_logEntries.size(), 4u);
  EXPECT_EQ(w->m_logEntries[2], "drawn:first\n");
  EXPECT_EQ(w->m_logEntries[3], "drawn:second\n");

  // A throwing draw ends the window; the GUI's report of it becomes an entry after the pass.
  w->sizesWhileDrawn.clear();
  w->onEntry = [](const std::string&) { throw std::runtime_error("bad entry"); };
  Step();
  EXPECT_EQ(w->sizesWhileDrawn, (std::vector<size_t>{4}));
  ASSERT_EQ(w->m_logEntries.size(), 5u);
  EXPECT_NE(w->m_logEntries[4].find("bad entry"), std::string::npos);
  w->onEntry = nullptr;
  Step();
  EXPECT_EQ(w->m_logEntries.size(), 5u);
}

TEST_F(ConsoleWindowTest, TheButtonsClearAndCloseAndTheRectangleIsStoredBack) {
  Console::Error("boom");
  Console::Warning("only a warning");
  ASSERT_EQ(w->m_logEntries.size(), 1u);
  Step(2);
  EXPECT_EQ(w->m_WindowRect, (Rect{0, 0, kW, kH}));
  // The first button of the row, below the title bar.
  Click(20, 40);
  EXPECT_TRUE(w->m_logEntries.empty());
  EXPECT_TRUE(w->m_IsVisible);
  Console::Error("again");
  Click(110, 40);  // the second
  EXPECT_FALSE(w->m_IsVisible);
  EXPECT_EQ(w->m_logEntries.size(), 1u);
  // Hidden: nothing of it is drawn.
  Step();
  EXPECT_EQ(gui.lastTriangleCount(), 0);
}

class ConsoleGoldenTest : public rendertest::RenderTest {};

TEST_F(ConsoleGoldenTest, TheWindowWithTwoRedEntries) {
  rs->SetFrameSize(320, 240);
  Input::Reset();
  Input::SetMousePosition({-100, -100});
  GuiSystem g;
  g.Attach(eng, rs.get());
  auto o = SceneObject::Create("Tools");
  auto* cw = o->AddComponent<ErrorLogOnGUIMyTools>();
  cw->m_IsEnableOn = true;
  cw->m_WindowRect = {0, 0, 320, 240};
  Frame();
  Console::Error("资源加载失败: ui/Panel");
  Console::Exception("attempt to index a nil value", "Logic/Game.lua:12");
  Frame();
  Frame();
  Draw();
  // Channel slack 2 for rounding between Mesa versions, and a few anti-aliased glyph edges.
  EXPECT_TRUE(rendertest::MatchesGolden(pixels, 320, 240, "console_window", {2, 0.002}));
  DestroyImmediate(o.get());
}

}  // namespace
