// The immediate-mode GUI driven by scripted pointer input on the virtual clock: what each pass
// hands back (clicks, window rectangles, scroll positions) and what it draws.
#include <gtest/gtest.h>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/gui/gui.h"
#include "engine/render/render_fixture.h"
#include "engine/ui/controls.h"
#include "engine/ui/ui_fixture.h"

namespace {

using namespace engine;

class GuiTest : public ::testing::Test {
 protected:
  static constexpr float kW = 320, kH = 240;

  void SetUp() override {
    Input::Reset();
    gui.displaySize = {kW, kH};
    gui.Attach(eng);
    drawer = GuiSystem::AddDrawer([this] {
      if (body) body();
    });
    Console::SetSink([this](LogType t, std::string_view m) {
      if (t == LogType::Error) errors.emplace_back(m);
    });
  }
  void TearDown() override {
    GuiSystem::RemoveDrawer(drawer);
    Console::SetSink(nullptr);
    Input::Reset();
  }
  // GUI pixels from the top left.
  void PointerAt(float x, float y) { Input::SetMousePosition({x, kH - y}); }
  void Button0(bool down) { Input::SetMouseButton(0, down); }
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) eng.Step(1.0 / 60);
  }

  Engine eng{std::make_shared<VirtualClock>()};
  GuiSystem gui;
  int drawer = 0;
  std::function<void()> body;
  std::vector<std::string> errors;
};

TEST_F(GuiTest, AButtonClicksOnceWhenPressAndReleaseFallOnIt) {
  struct Case {
    const char* name;
    float pressX, pressY, releaseX, releaseY;
    int clicks;
  };
  const Case cases[] = {
      {"inside", 50, 25, 60, 30, 1},
      {"pressed outside, released inside", 200, 200, 50, 25, 0},
      {"pressed inside, released outside", 50, 25, 200, 200, 0},
      {"at the far corner", 109, 39, 109, 39, 1},
      {"just past the corner", 111, 41, 111, 41, 0},
  };
  for (const Case& c : cases) {
    int clicks = 0;
    body = [&] { clicks += ImmediateGui::Button({10, 10, 100, 30}, "OK"); };
    PointerAt(c.pressX, c.pressY);
    Frame(2);  // the GUI hovers what it laid out in the pass before
    Button0(true);
    Frame();
    PointerAt(c.releaseX, c.releaseY);
    Frame();
    Button0(false);
    Frame(2);
    EXPECT_EQ(clicks, c.clicks) << c.name;
  }
  // Pressed and released between two frames, as scripted input and fast taps do: one click,
  // in the pass after.
  int clicks = 0;
  body = [&] { clicks += ImmediateGui::Button({10, 10, 100, 30}, "OK"); };
  PointerAt(50, 25);
  Frame(2);
  Button0(true);
  Button0(false);
  Frame();
  EXPECT_EQ(clicks, 0);
  Frame();
  EXPECT_EQ(clicks, 1);
  Frame(3);
  EXPECT_EQ(clicks, 1);
}

TEST_F(GuiTest, AWindowIsDraggedByItsTitleAndItsRectangleIsStoredBack) {
  Rect rect{20, 20, 200, 150};
  int passes = 0, buttonClicks = 0;
  body = [&] {
    rect = ImmediateGui::Window(0, rect, [&](int) { buttonClicks += ImmediateGui::Button({10, 40, 80, 20}, "In"); },
                                "Console");
    ++passes;
  };
  PointerAt(60, 26);  // on the title bar
  Frame(2);
  EXPECT_EQ(rect, (Rect{20, 20, 200, 150}));
  Button0(true);
  Frame();
  for (int i = 1; i <= 5; ++i) {
    PointerAt(60 + 10.0f * i, 26 + 8.0f * i);
    Frame();
  }
  Button0(false);
  Frame(2);
  EXPECT_EQ(rect, (Rect{70, 60, 200, 150}));
  EXPECT_EQ(buttonClicks, 0);
  // The button moved with the window: its new place clicks.
  PointerAt(70 + 20, 60 + 50);
  Frame(2);
  Button0(true);
  Frame();
  Button0(false);
  Frame();
  EXPECT_EQ(buttonClicks, 1);
  // A caller that places the window elsewhere wins over the stored position.
  body = [&] { rect = ImmediateGui::Window(0, Rect{5, 6, 100, 90}, nullptr, "Console"); };
  Frame();
  EXPECT_EQ(rect, (Rect{5, 6, 100, 90}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(GuiTest, AScrollViewScrollsByTheWheelWithinItsContentAndTakesTheCallersPosition) {
  Vector2 scroll{0, 0};
  int rowClicked = -1;
  body = [&] {
    scroll = ImmediateGui::BeginScrollView({0, 0, 100, 100}, scroll, {0, 0, 90, 1000});
    for (int r = 0; r < 50; ++r)
      if (ImmediateGui::Button({0, 20.0f * r, 90, 20}, "row")) rowClicked = r;
    ImmediateGui::EndScrollView();
  };
  PointerAt(40, 50);
  Frame(2);
  Input::AddMouseScrollDelta({0, -2});
  Frame();
  float afterWheel = scroll.y;
  EXPECT_GT(afterWheel, 0);
  Frame(3);
  EXPECT_EQ(scroll.y, afterWheel);  // stored back: nothing moves without input
  // Clicking at y 50 hits the row under the pointer in content space.
  Button0(true);
  Frame();
  Button0(false);
  Frame();
  EXPECT_EQ(rowClicked, static_cast<int>((50 + afterWheel) / 20));
  // The caller's own position is taken, clamped to the content.
  scroll = {0, 300};
  Frame(2);
  EXPECT_EQ(scroll.y, 300);
  scroll = {0, 5000};
  Frame(2);
  EXPECT_LE(scroll.y, 1000 - 100 + 20);  // at most one scroll bar's height of slack
  EXPECT_GE(scroll.y, 1000 - 100);
}

TEST_F(GuiTest, WindowsHitTestFrontToBackAndCapturePointer) {
  int under = 0, inWindow = 0;
  body = [&] {
    under += ImmediateGui::Button({30, 60, 100, 30}, "Under");
    ImmediateGui::Window(3, {0, 40, 200, 100}, [&](int) { inWindow += ImmediateGui::Button({150, 60, 40, 30}, "W"); },
                         "Top");
  };
  PointerAt(50, 75);  // the screen button, covered by the window
  Frame(2);
  EXPECT_TRUE(gui.capturesPointer());
  Button0(true);
  Frame();
  Button0(false);
  Frame();
  EXPECT_EQ(under, 0);
  PointerAt(300, 230);
  Frame(2);
  EXPECT_FALSE(gui.capturesPointer());
}

TEST_F(GuiTest, AFlowRowAndTextAreasLayOutAndAThrowingDrawerDoesNotEndThePass) {
  int after = 0;
  bool clear = false;
  body = [&] {
    ImmediateGui::Window(1, {0, 0, 320, 240}, [&](int) {
      ImmediateGui::BeginRow();
      clear = ImmediateGui::FlowButton("Clear", {200, 100}) || clear;
      ImmediateGui::FlowButton("Close", {200, 100});
      ImmediateGui::EndRow();
      ImmediateGui::BeginFlowScrollView({0, 0});
      ImmediateGui::FlowTextArea("first entry", 500, {30, Color{1, 0, 0, 1}});
      throw std::runtime_error("drawer broke");
    }, "Console");
  };
  int second = GuiSystem::AddDrawer([&] { ++after; });
  Frame(2);
  GuiSystem::RemoveDrawer(second);
  EXPECT_EQ(after, 2);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("drawer broke"), std::string::npos);
  // The pass recovered: the same window's button still clicks.
  PointerAt(20, 30);
  Frame();
  Button0(true);
  Frame();
  Button0(false);
  Frame();
  EXPECT_TRUE(clear);
  EXPECT_THROW(ImmediateGui::Button({0, 0, 1, 1}, "x"), std::logic_error);  // outside a pass
}

// Drawn through the renderer above an overlay canvas that covers the frame.
class GuiRenderTest : public rendertest::RenderTest {};

TEST_F(GuiRenderTest, TheGuiDrawsAboveEveryCanvasWithItsFontAtlas) {
  rs->SetFrameSize(64, 64);
  GuiSystem g;
  g.Attach(eng, rs.get());
  int id = GuiSystem::AddDrawer([] {
    ImmediateGui::Box({8, 8, 20, 20});
    ImmediateGui::Label({34, 34, 30, 30}, "W");
  });
  auto* canvas = MakeCanvas(100);
  Quad(canvas, {0, 0, 64, 64}, rendertest::kGreen, 0);
  Draw();
  GuiSystem::RemoveDrawer(id);
  // GUI rows count from the top, frame rows from the bottom: GUI (x, y) is frame (x, 63 - y).
  EXPECT_LT(At(18, 63 - 18).g, 120);  // the box's dark fill over the green canvas
  EXPECT_EQ(At(18, 63 - 4), rendertest::kGreen);
  EXPECT_EQ(At(18, 63 - 40), rendertest::kGreen);
  // The label's glyph, sampled from the font atlas: white over green shows as red.
  int red = 0;
  for (int y = 34; y < 50; ++y)
    for (int x = 34; x < 50; ++x) red = std::max<int>(red, At(x, 63 - y).r);
  EXPECT_GT(red, 160);
  EXPECT_GT(g.lastTriangleCount(), 0);
}

}  // namespace

namespace {

using namespace engine;

// The game's UI under a GUI window: presses over the window stay with the GUI.
class GuiOverUiTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Input::Reset();
    gui.displaySize = screen;
    gui.Attach(eng);
  }
  void TearDown() override {
    GuiSystem::RemoveDrawer(drawer);
    Input::Reset();
    UiFixture::TearDown();
  }
  void At(Vector2 guiPixels, std::optional<bool> down = std::nullopt) {
    Input::SetMousePosition({guiPixels.x, screen.y - guiPixels.y});
    if (down) Input::SetMouseButton(0, *down);
    Frame();
  }
  GuiSystem gui;
  int drawer = 0;
};

TEST_F(GuiOverUiTest, PressesOverAWindowDoNotReachTheUiButOnesBegunOnTheUiEndThere) {
  // A UI button over the whole left half of the screen.
  auto* node = Node("B", nullptr, {400, 600}, {-200, 0});
  node->AddComponent<Image>();
  int clicks = 0;
  node->AddComponent<engine::Button>()->onClick.AddListener([&] { ++clicks; });
  drawer = GuiSystem::AddDrawer([] { ImmediateGui::Window(0, {0, 0, 200, 200}, nullptr, "Over"); });
  Frame(), Frame();
  At({100, 100});
  EXPECT_TRUE(Input::PointerCapturedByOverlay());
  At({100, 100}, true);
  At({100, 100}, false);
  EXPECT_EQ(clicks, 0);
  At({100, 400});
  EXPECT_FALSE(Input::PointerCapturedByOverlay());
  At({100, 400}, true);
  At({100, 400}, false);
  EXPECT_EQ(clicks, 1);
  // Pressed on the UI, released over the window: the UI still sees the release, and the button
  // under both places clicks.
  At({100, 400}, true);
  At({100, 100});
  At({100, 100}, false);
  EXPECT_EQ(clicks, 2);
  At({100, 400});
  At({100, 400}, true);
  At({100, 400}, false);
  EXPECT_EQ(clicks, 3);
}

}  // namespace
