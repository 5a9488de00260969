// The resource debugger over real bundles, clicked through with scripted pointer input.
#include "engine/core/console.h"
#include "engine/core/input.h"
#include "engine/gui/gui.h"
#include "engine/render/render_fixture.h"
#include "resource/debug/ResDebuger.h"
#include "resource_fixture.h"

namespace restest {
namespace {

using namespace com::corvel::plugin::res::debuger;

// Runs the debugger on real frames with an input script, so clicks pass through the same layout
// and hit testing as a user's. Errors sent to the console are collected, letting a test check that
// none occurred.
class DebugerTest : public LoaderTest {
 protected:
  static constexpr float kW = 800, kH = 400;
  void SetUp() override {
    LoaderTest::SetUp();
    engine::Input::Reset();
    RegisterResDebugComponents();
    gui.displaySize = {kW, kH};
    // The renderer is null here unless the picture fixture created one before calling this method.
    gui.Attach(engine, renderer.get());
    AddBundle("ui", {{"Assets/UI/a.txt", ""}, {"Assets/UI/Panel.prefab", kPrefab}});
    AddBundle("common", {{"Assets/Common/c.txt", ""}});
    engine::Console::SetSink([this](engine::LogType t, std::string_view m) {
      if (t == engine::LogType::Error) errors.emplace_back(m);
    });
  }
  void TearDown() override {
    // The debugger is reached through a static pointer and would survive into the next test, so
    // its object is destroyed at once. The pointer is null when a test never opened it.
    if (auto* d = ResDebuger::m_ResDebuger.get()) engine::DestroyImmediate(d->sceneObject());
    // The sink captures this fixture and must be removed before the fixture goes away.
    engine::Console::SetSink(nullptr);
    engine::Input::Reset();
    LoaderTest::TearDown();
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) engine.Step(1.0 / 60);
  }
  // A click at GUI pixels from the top left, a frame to hover, one down, one up.
  void Click(float x, float y) {
    // Input counts y from the bottom and the GUI from the top: y 110 in a 400-pixel view is passed
    // as 290.
    engine::Input::SetMousePosition({x, kH - y});
    // The pointer rests for two frames before the press, so the control under it is already known
    // when the button goes down.
    Step(2);
    engine::Input::SetMouseButton(0, true);
    Step();
    engine::Input::SetMouseButton(0, false);
    Step();
  }
  // Reduces the cells to their texts, so that whole tables can be compared at once.
  static std::vector<std::vector<std::string>> Rows(const GUI_ListView& v) {
    std::vector<std::vector<std::string>> out;
    for (auto& r : v.rows) {
      out.emplace_back();
      for (auto& c : r) out.back().push_back(c.context);
    }
    return out;
  }
  using Table = std::vector<std::vector<std::string>>;

  std::unique_ptr<engine::RenderSystem> renderer;  // drawn only by the picture test
  engine::GuiSystem gui;
  std::vector<std::string> errors;
};

TEST_F(DebugerTest, TheFacadeOpensTheMainViewAndItsButtonsLeadToTheBundleRows) {
  // One asset with a dependency holds two bundles, which gives the used count of 2 and the two
  // rows below.
  ASSERT_TRUE(loader->LoadResource(Cfg("Assets/UI/a.txt", {"ui", "common"})));
  ResourceManager::Singleton().ShowDebuger(true);
  ResDebuger* d = ResDebuger::m_ResDebuger.get();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->sceneObject()->Name(), "ResDebuger");
  ASSERT_EQ(d->m_DebugUI, d->m_DebugUI_Main.get());
  EXPECT_EQ(d->m_DebugUI_Main->m_UsedCount, 2);
  EXPECT_EQ(d->m_DebugUI_Main->m_UnusedCount, 2);

  Click(150, 110);  // "AllAssetBundle"
  ASSERT_EQ(d->m_DebugUI, d->m_UsedAssetBundleView.get());
  auto& list = d->m_UsedAssetBundleView->m_ListView;
  EXPECT_EQ(Rows(list), (Table{{"common", "1", "Detail"}, {"ui", "1", "Detail"}}));
  Step();  // drawn once: the content height follows the rows
  // The title row of 20, two rows of 18 and a margin of 100 make 156.
  EXPECT_EQ(list.listHeight, 20 + 2 * 18 + 100);

  // The list begins at y 100: past the 20-pixel title and the first 18-pixel row, plus half a row,
  // is 147, the middle of the second row.
  Click(330, 100 + 20 + 18 + 9);  // the second row's "Detail" cell
  ASSERT_EQ(d->m_DebugUI, d->m_AbPkgDetailView.get());
  EXPECT_EQ(d->m_AbPkgDetailView->m_ListView.titles.at(0).title, "BundleName ui");
  Click(150, 60);  // "Back" to the used bundles
  EXPECT_EQ(d->m_DebugUI, d->m_UsedAssetBundleView.get());
  Click(150, 100 + 20 + 9);  // the first row's name opens the same detail view for "common"
  EXPECT_EQ(d->m_AbPkgDetailView->m_ListView.titles.at(0).title, "BundleName common");
  // Two steps back: from the detail view to the used bundles, then to the main view.
  Click(150, 60);
  Click(150, 60);
  EXPECT_EQ(d->m_DebugUI, d->m_DebugUI_Main.get());
  Click(350, 110);  // "AllUnsedAssetBundle": titles only
  ASSERT_EQ(d->m_DebugUI, d->m_UnusedAssetBundleView.get());
  EXPECT_TRUE(d->m_UnusedAssetBundleView->m_ListView.rows.empty());
  EXPECT_EQ(d->m_UnusedAssetBundleView->m_ListView.titles.size(), 2u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(DebugerTest, RowsRefreshOncePerSecondAndDestroyedClonesHaveNone) {
  ResourceManager::Singleton().ShowDebuger(true);
  ResDebuger* d = ResDebuger::m_ResDebuger.get();
  // The view is opened directly, since navigation by clicks is not the point here.
  d->ShowObjectAssetBundle();
  auto& list = d->m_ObjectAssetBundleView->m_ListView;
  EXPECT_TRUE(list.rows.empty());
  Step();  // the refresh clock starts
  auto clone = loader->InstantiateGameObject(Cfg("Assets/UI/Panel.prefab", {"ui"}), true);
  ASSERT_TRUE(clone);
  // Thirty frames are half a second; the forty after them bring the total to about 1.17 s, past
  // the refresh.
  Step(30);
  EXPECT_TRUE(list.rows.empty());  // not yet a second
  Step(40);
  EXPECT_EQ(Rows(list), (Table{{clone->Name(), "ui"}}));
  // Destroyed in the engine but still registered: no row.
  engine::DestroyImmediate(clone.get());
  // The pool still knows the clone, so the missing row comes from the view skipping destroyed
  // objects and not from a lost registration.
  ASSERT_TRUE(BundlePool::FindGameObjBundleDataByGameObj(clone));
  // More than another second, because the old row stays until the next refresh.
  Step(70);
  EXPECT_TRUE(list.rows.empty());
}

TEST_F(DebugerTest, HiddenDrawsNothingAndKeepsItsViews) {
  ResourceManager::Singleton().ShowDebuger(true);
  Step(2);
  int shown = gui.lastTriangleCount();
  EXPECT_GT(shown, 0);
  ResDebuger* d = ResDebuger::m_ResDebuger.get();
  d->ShowUsedAssetBundle();
  ResourceManager::Singleton().ShowDebuger(false);
  Step(2);
  EXPECT_EQ(gui.lastTriangleCount(), 0);
  EXPECT_NE(d->m_UsedAssetBundleView, nullptr);
  // Hiding returns to the main view, while the used-bundle view that was open is kept for the next
  // time.
  EXPECT_EQ(d->m_DebugUI, d->m_DebugUI_Main.get());
  EXPECT_EQ(ResDebuger::GetInstance(), d);
}

class DebugerPictureTest : public DebugerTest {
 protected:
  static constexpr int kPw = 480, kPh = 240;
  void SetUp() override {
    // Created before the base set-up, which hands this pointer to the GUI; afterwards the GUI
    // would already have been attached without a renderer.
    renderer = std::make_unique<engine::RenderSystem>(rendertest::SharedContext());
    renderer->SetFrameSize(kPw, kPh);
    renderer->Attach(engine);
    DebugerTest::SetUp();
    // The base set-up has just chosen 800 by 400, so the size is changed after it to match the
    // rendered frame.
    gui.displaySize = {kPw, kPh};
  }
  void TearDown() override {
    // The base tear-down destroys the debugger first, while the renderer still exists.
    DebugerTest::TearDown();
    renderer.reset();
  }
};

TEST_F(DebugerPictureTest, TheUsedBundlesWithTheirCounts) {
  // The pointer is moved off the screen so that no hover state can alter the picture.
  engine::Input::SetMousePosition({-100, -100});
  ASSERT_TRUE(loader->LoadResource(Cfg("Assets/UI/a.txt", {"ui", "common"})));
  ResourceManager::Singleton().ShowDebuger(true);
  ResDebuger::m_ResDebuger.get()->ShowUsedAssetBundle();
  Step(3);
  // Channel slack 2 for rounding between Mesa versions, and a few anti-aliased glyph edges.
  EXPECT_TRUE(rendertest::MatchesGolden(renderer->ReadFrame(), kPw, kPh, "res_debuger", {2, 0.002}));
  EXPECT_TRUE(errors.empty());
}

TEST(GuiListViewTest, ColumnsAndRowsFollowTheTitles) {
  std::vector<std::string> errors;
  engine::Console::SetSink([&](engine::LogType t, std::string_view m) {
    if (t == engine::LogType::Error) errors.emplace_back(m);
  });
  GUI_ListView v;
  // Set before the titles are added, since they take over this height.
  v.SetTitleHeight(20);
  v.AddTitle("A", 200);
  v.AddTitle("B", 80);
  v.AddTitle("C", 30);
  EXPECT_EQ(v.titles[1].height, 20);
  // An index outside the columns, on either side, gives width 0.
  EXPECT_EQ(v.GetTitleWidth(-1), 0);
  EXPECT_EQ(v.GetTitleWidth(3), 0);
  EXPECT_EQ(v.GetItemlPosX(0), 0);
  // A column starts after the widths before it: 200 + 80 = 280.
  EXPECT_EQ(v.GetItemlPosX(2), 280);
  // Two cells for three titles: the row is refused whole and logged, not padded.
  v.AddRow({"x", "y"});
  EXPECT_TRUE(v.rows.empty());
  ASSERT_EQ(errors, std::vector<std::string>{"items == null || items.Length != titles.Count"});
  v.AddRow({"x", "y", "z"});
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0][2].column, 2);
  // Cells point back at their list, so the list must stay at its address while it has rows.
  EXPECT_EQ(v.rows[0][2].listView, &v);
  // The sink refers to the local error list, so it is removed before that list goes out of scope.
  engine::Console::SetSink(nullptr);
}

}  // namespace
}  // namespace restest
