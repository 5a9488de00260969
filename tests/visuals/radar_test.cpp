// The radar chart: axis points and handles as the set-up builds them, the fan mesh through the
// handles, handle drags through simulated pointer input, and the script-facing class.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/core/component_registry.h"
#include "engine/core/input.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "engine/ui/ui_fixture.h"
#include "util/log/LogSystem.h"
#include "visuals/radar/RadarChart.h"
#include "visuals/radar/RadarComponents.h"

namespace {

using engine::Vector2;

// Axis i at 90 + 360 i / N degrees on radius 100.
Vector2 Axis(int i, int n) {
  // The expected position is computed apart from the chart's own code. For i = 1 and n = 4 the
  // angle is 180 degrees, which gives (-100, 0).
  double a = (90.0 + 360.0 * i / n) * M_PI / 180.0;
  return {static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a))};
}

// Puts a 300 by 300 chart on the UI fixture's canvas and collects log lines, so tests can check
// both layout and reported errors. Tests set the chart's fields, call the two set-up steps, and
// run a frame where they need the mesh or pointer input. Input and the log hook are global, so
// both are put back after each test.
class RadarTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    RegisterRadarComponents();
    engine::Input::Reset();
    // The hook captures this fixture, so it must be cleared in TearDown; left in place, it would
    // write to a destroyed `logs`.
    com::Log::plugin::BaseLogSystem::OnOutput = [this](auto, const std::string& line) { logs.push_back(line); };
    chartObject = Node("Chart", nullptr, {300, 300});
    chart = chartObject->AddComponent<RadarChart>();
    chart->color = {0.5f, 0.25f, 1, 1};
  }
  void TearDown() override {
    com::Log::plugin::BaseLogSystem::OnOutput = nullptr;
    engine::Input::Reset();
    UiFixture::TearDown();
  }
  // Points come first because the handles are placed from them. Leaving out `values` clears those
  // of an earlier build.
  void Build(int n, std::vector<float> values = {}) {
    chart->_pointCount = n;
    chart->_handlerRadio = std::move(values);
    chart->InitPoint();
    chart->InitHandlers();
  }
  // Skips children already marked as destroyed, so the list shows only what the chart currently
  // has.
  std::vector<std::string> ChildNames() const {
    std::vector<std::string> out;
    for (auto& c : chartObject->children())
      if (!c->IsDestroyed()) out.push_back(c->Name());
    return out;
  }
  Vector2 HandlePos(int i) const { return chart->_handlers.at(static_cast<size_t>(i))->Rect()->anchoredPosition; }
  // Moves the pointer and runs one frame. Leaving out `down` keeps the button as it was, which is
  // how a drag continues across several calls.
  void Mouse(Vector2 p, std::optional<bool> down = std::nullopt) {
    engine::Input::SetMousePosition(p);
    if (down) engine::Input::SetMouseButton(0, *down);
    Frame();
  }

  engine::SceneObject* chartObject = nullptr;
  RadarChart* chart = nullptr;
  std::vector<std::string> logs;
};

TEST_F(RadarTest, FiveAxesRunCounterClockwiseFromStraightUp) {
  chart->_pointCount = 5;
  chart->InitPoint();
  ASSERT_EQ(chart->_points.size(), 5u);
  // Steps of 72 degrees from 90; the last is 378, written as 18.
  const double degrees[] = {90, 162, 234, 306, 18};
  for (int i = 0; i < 5; ++i) {
    auto* p = chart->_points[static_cast<size_t>(i)].get();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sceneObject()->Name(), "Point" + std::to_string(i));
    EXPECT_EQ(p->sceneObject()->parent(), chartObject);
    double a = degrees[i] * M_PI / 180;
    EXPECT_NEAR(p->anchoredPosition.x, 100 * std::cos(a), 1e-3) << i;
    EXPECT_NEAR(p->anchoredPosition.y, 100 * std::sin(a), 1e-3) << i;
  }
  chart->_pointCount = 3;
  // No frame runs between this call and the check, so the five old points must be gone by the time
  // it returns.
  chart->InitPoint();
  EXPECT_EQ(ChildNames(), (std::vector<std::string>{"Point0", "Point1", "Point2"})) << "the old points go at once";
  // Axis 1 of 3 lies at 90 + 120 = 210 degrees, which gives (-86.6, -50).
  EXPECT_NEAR(chart->_points[1]->anchoredPosition.x, -86.6025f, 1e-3);
  EXPECT_NEAR(chart->_points[1]->anchoredPosition.y, -50.0f, 1e-3);
}

TEST_F(RadarTest, HandlesSitAtTheirValuesOrAtFullValue) {
  auto sprite = std::make_shared<engine::Sprite>(std::make_shared<engine::Texture2D>(4, 4), engine::Rect{0, 0, 4, 4});
  chart->_pointSprite = sprite;
  chart->_pointColor = {1, 0, 0, 1};
  chart->_pointSize = {12, 8};
  // `placed` is the value each handle should end up with. The list is used only when its length
  // equals the number of axes; otherwise it is ignored as a whole, including the entries that
  // would fit.
  struct Case {
    const char* what;
    std::vector<float> values;
    std::vector<float> placed;
  } cases[] = {
      {"one value per axis", {0.5f, 1, 0.25f, 0.8f, 0}, {0.5f, 1, 0.25f, 0.8f, 0}},
      {"too few values: full value everywhere", {0.5f, 0.5f}, {1, 1, 1, 1, 1}},
      {"too many values: full value everywhere", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1, 1}},
      {"no values", {}, {1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    Build(5, c.values);
    ASSERT_EQ(chart->_handlers.size(), 5u) << c.what;
    for (int i = 0; i < 5; ++i) {
      RadarChartHandler* h = chart->_handlers[static_cast<size_t>(i)].get();
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->sceneObject()->Name(), "Handler" + std::to_string(i));
      EXPECT_EQ(h->sceneObject()->parent(), chartObject);
      Vector2 want = Axis(i, 5) * c.placed[static_cast<size_t>(i)];
      EXPECT_NEAR(HandlePos(i).x, want.x, 1e-3) << c.what << " " << i;
      EXPECT_NEAR(HandlePos(i).y, want.y, 1e-3) << c.what << " " << i;
      // Reading the value back from the position must return what was put in, also for 0, where
      // the handle sits on the centre.
      EXPECT_NEAR(chart->GetHandlerValue(i), c.placed[static_cast<size_t>(i)], 1e-5) << c.what << " " << i;
      ASSERT_NE(h->Image(), nullptr);
      EXPECT_EQ(h->Image(), h->sceneObject()->GetComponent<engine::Image>());
      EXPECT_EQ(h->Image()->sprite, sprite);
      EXPECT_EQ(h->Image()->color, engine::Color(1, 0, 0, 1));
      EXPECT_EQ(h->Rect()->sizeDelta, Vector2(12, 8));
      EXPECT_EQ(h->transform()->localScale, engine::Vector3(1, 1, 1));
    }
    // Five points and five handles. The cases share one chart, so leftovers from an earlier build
    // would raise the count.
    EXPECT_EQ(ChildNames().size(), 10u) << "rebuilding replaces the handles and points";
  }
}

TEST_F(RadarTest, NanValuesSitAtTheCentreAndNegativeOnesPastIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN and infinity are replaced by the centre and logged, while a negative finite value is
  // accepted as it is.
  Build(3, {nan, -0.5f, std::numeric_limits<float>::infinity()});
  EXPECT_EQ(HandlePos(0), Vector2(0, 0));
  EXPECT_EQ(HandlePos(2), Vector2(0, 0));
  // Axis 1 points to (-86.6, -50), so -0.5 puts the handle on the opposite side at (43.3, 25).
  EXPECT_NEAR(HandlePos(1).x, -0.5f * Axis(1, 3).x, 1e-3);
  EXPECT_NEAR(HandlePos(1).y, -0.5f * Axis(1, 3).y, 1e-3);
  EXPECT_NEAR(chart->GetHandlerValue(1), -0.5f, 1e-5);
  // One message for each value that is not finite; the negative one causes none.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_NE(logs[0].find("_handlerRadio[0] is not a number"), std::string::npos) << logs[0];
  EXPECT_NE(logs[1].find("_handlerRadio[2]"), std::string::npos) << logs[1];
}

TEST_F(RadarTest, NoAxesOrMissingPointsAreReportedAndBuildNothing) {
  // Starts from a working chart of four points and four handles, so the loop also shows that a
  // failed build removes the previous one.
  Build(4);
  ASSERT_EQ(ChildNames().size(), 8u);
  for (int n : {0, -3}) {
    logs.clear();
    Build(n);
    EXPECT_TRUE(chart->_points.empty());
    EXPECT_TRUE(chart->_handlers.empty());
    EXPECT_TRUE(ChildNames().empty()) << "the old chart is gone, no new one is made";
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[0].find("_pointCount is " + std::to_string(n)), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("[Error]"), std::string::npos) << logs[0];
  }
  logs.clear();
  // The last build left no points, so a count of 4 alone is not enough for the handles.
  chart->_pointCount = 4;
  chart->InitHandlers();  // no InitPoint
  EXPECT_TRUE(chart->_handlers.empty());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("call InitPoint before InitHandlers"), std::string::npos) << logs[0];
  chart->InitPoint();
  // Only one of four points is destroyed, yet no handle at all is built: the set-up is all or
  // nothing.
  engine::DestroyImmediate(chart->_points[2]->sceneObject());
  chart->InitHandlers();
  EXPECT_TRUE(chart->_handlers.empty()) << "a destroyed point leaves its handle nowhere to go";
}

TEST_F(RadarTest, TheMeshIsAFanThroughTheHandles) {
  Build(5, {0.5f, 1, 0.25f, 0.8f, 0.6f});
  Frame();
  auto* cr = chartObject->GetComponent<engine::CanvasRenderer>();
  ASSERT_NE(cr, nullptr);
  // One vertex per handle and none at the centre; the fan starts from handle 0.
  ASSERT_EQ(cr->vertices().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const auto& v = cr->vertices()[static_cast<size_t>(i)];
    EXPECT_NEAR(v.position.x, HandlePos(i).x, 1e-4);
    EXPECT_NEAR(v.position.y, HandlePos(i).y, 1e-4);
    // 0.5 and 0.25 of 255 are 127.5 and 63.75, rounded to 128 and 64.
    EXPECT_EQ(v.color, (engine::Color32{128, 64, 255, 255})) << "the chart's own colour";
    EXPECT_EQ(v.uv0, glm::vec2(0, 0));
  }
  // Triangle i is (0, i + 1, i), which gives n - 2 triangles. The handles run counter-clockwise,
  // so this order winds each triangle clockwise.
  EXPECT_EQ(std::vector<uint32_t>(cr->indices().begin(), cr->indices().end()),
            (std::vector<uint32_t>{0, 2, 1, 0, 3, 2, 0, 4, 3}));

  // Off-centre pivot: the vertices are the handles' local positions in the chart's space.
  chartObject->rectTransform()->pivot = {0, 0};
  Frame();
  for (int i = 0; i < 5; ++i) {
    const auto& v = cr->vertices()[static_cast<size_t>(i)];
    auto* t = chart->_handlers[static_cast<size_t>(i)]->transform();
    EXPECT_NEAR(v.position.x, 150 + HandlePos(i).x, 1e-3);
    EXPECT_NEAR(v.position.y, 150 + HandlePos(i).y, 1e-3);
    EXPECT_NEAR(v.position.x, t->localPosition.x, 1e-3) << "as the layout placed the handle";
    EXPECT_NEAR(v.position.y, t->localPosition.y, 1e-3);
  }

  // Fewer than three handles still give vertices but no triangle. Going back up to three shows
  // that the mesh recovers.
  for (auto [n, indices] : std::vector<std::pair<int, size_t>>{{2, 0}, {1, 0}, {3, 3}}) {
    Build(n);
    Frame();
    EXPECT_EQ(cr->vertices().size(), static_cast<size_t>(n));
    EXPECT_EQ(cr->indices().size(), indices) << n << " axes";
  }
}

TEST_F(RadarTest, DraggingAHandleFollowsThePointerOnAScaledChart) {
  // At scale 2 a pointer movement of 2 pixels moves a handle by 1 unit, so the 20 pixels below
  // become 10 units.
  chartObject->transform()->localScale = {2, 2, 1};
  Build(4);
  Frame();
  // The chart's centre is the screen's (400, 300); handle 0 is 100 units up, 200 pixels.
  Mouse({400, 500}, true);
  Mouse({400, 520});  // 20 pixels: past the drag threshold, and the first drag
  EXPECT_NEAR(HandlePos(0).x, 0, 1e-4);
  EXPECT_NEAR(HandlePos(0).y, 110, 1e-4);
  Mouse({430, 520});
  Mouse({430, 520}, false);
  EXPECT_NEAR(HandlePos(0).x, 15, 1e-4);
  EXPECT_NEAR(HandlePos(0).y, 110, 1e-4);
  // The value is the part of the position along the axis, 110 / 100. The distance from the centre
  // would give about 1.11 because of the 15 units sideways.
  EXPECT_NEAR(chart->GetHandlerValue(0), 1.1f, 1e-5);
  Frame();
  auto* cr = chartObject->GetComponent<engine::CanvasRenderer>();
  EXPECT_NEAR(cr->vertices()[0].position.x, 15, 1e-4) << "the polygon follows";
  EXPECT_NEAR(cr->vertices()[0].position.y, 110, 1e-4);
  EXPECT_NEAR(HandlePos(1).x, -100, 1e-3) << "the other handles stay";

  // Dragged through the centre and beyond: nothing stops it.
  Mouse({430, 520}, true);
  Mouse({430, 300});
  Mouse({430, 100});
  Mouse({430, 100}, false);
  // The pointer went down 420 pixels, or 210 units, from 110 to -100. The sign survives in the
  // value, which is measured along the axis.
  EXPECT_NEAR(HandlePos(0).y, -100, 1e-4);
  EXPECT_NEAR(chart->GetHandlerValue(0), -1.0f, 1e-5);
}

TEST_F(RadarTest, AFlatHandleIgnoresDrags) {
  Build(3);
  Frame();
  RadarChartHandler* h = chart->_handlers[0].get();
  // OnDrag is called directly with a made-up event, so neither the drag threshold nor hit testing
  // plays a part.
  engine::PointerEventData d;
  d.delta = {10, 10};
  h->SetScale({0, 0, 0});
  h->OnDrag(d);
  EXPECT_NEAR(HandlePos(0).x, 0, 1e-4) << "no inverse of a zero scale";
  EXPECT_NEAR(HandlePos(0).y, 100, 1e-4);
  h->SetScale({0.5f, 0.5f, 1});
  // The handle's own scale counts as well as the chart's: 10 pixels at scale 0.5 are 20 units,
  // which leads to (20, 120).
  h->OnDrag(d);
  EXPECT_NEAR(HandlePos(0).x, 20, 1e-4);
  EXPECT_NEAR(HandlePos(0).y, 120, 1e-4);
}

TEST_F(RadarTest, ScriptsBuildAndReadTheChart) {
  engine::lua::LinkEngineBindings();
  engine::lua::State state;
  state.InstallBindings();
  // Lua arrays start at 1 but GetHandlerValue counts from 0, so `_handlers[1]` and
  // `GetHandlerValue(0)` mean the same handle. Moving it to 50 units up changes its value from
  // 0.25 to 0.5.
  state.DoString(R"(
    local obj = SceneObject.New('LuaChart')
    local chart = obj:AddComponent('RadarChart')
    chart._pointCount = 4
    chart._handlerRadio = {0.25, 0.5, 0.75, 1}
    chart._pointSize = Vector2.New(6, 6)
    chart:InitPoint()
    chart:InitHandlers()
    count = #chart._handlers
    points = #chart._points
    local values = chart:GetHandlerValues()
    second = values[2]
    chart._handlers[1]:SetPos(Vector2.New(0, 50))
    first = chart:GetHandlerValue(0)
  )");
  auto number = [&](const char* name) {
    lua_getglobal(state.L(), name);
    double v = lua_tonumber(state.L(), -1);
    lua_pop(state.L(), 1);
    return v;
  };
  EXPECT_EQ(number("count"), 4);
  EXPECT_EQ(number("points"), 4);
  EXPECT_NEAR(number("second"), 0.5, 1e-5);
  EXPECT_NEAR(number("first"), 0.5, 1e-5);
}

TEST_F(RadarTest, SceneFieldsSetTheChartUp) {
  auto obj = engine::SceneObject::Create("FromScene", true);
  // The chart needs a place under the canvas because its mesh is checked after a frame below.
  obj->SetParent(canvasObject.get(), false);
  auto* c = dynamic_cast<RadarChart*>(obj->AddComponentByName("RadarChart"));
  ASSERT_NE(c, nullptr);
  auto& reg = engine::ComponentRegistry::Instance();
  const auto* type = reg.Find("RadarChart");
  ASSERT_NE(type, nullptr);
  // Values arrive as JSON, the way scene data sets them. Three values match `_pointCount`, so they
  // are used and not replaced by full values.
  for (auto [field, value] : std::vector<std::pair<const char*, const char*>>{
           {"_pointCount", "3"}, {"_pointSize", "[4, 6]"}, {"_pointColor", "[0, 1, 0, 1]"}, {"_handlerRadio", "[0.5, 1, 0.25]"},
           {"color", "[1, 0, 0, 1]"}}) {
    const auto* f = reg.FindField(*type, field);
    ASSERT_NE(f, nullptr) << field;
    f->set(*c, nlohmann::json::parse(value));
  }
  c->InitPoint();
  c->InitHandlers();
  ASSERT_EQ(c->_handlers.size(), 3u);
  EXPECT_EQ(c->_handlers[0]->Rect()->sizeDelta, Vector2(4, 6));
  EXPECT_EQ(c->_handlers[0]->Image()->color, engine::Color(0, 1, 0, 1));
  EXPECT_NEAR(c->GetHandlerValues()[2], 0.25f, 1e-5);
  Frame();
  auto* cr = obj->GetComponent<engine::CanvasRenderer>();
  ASSERT_EQ(cr->vertices().size(), 3u);
  EXPECT_EQ(cr->vertices()[0].color, (engine::Color32{255, 0, 0, 255}));
  // Handle 0 points straight up, so its value of 0.5 on a radius of 100 gives 50.
  EXPECT_NEAR(cr->vertices()[0].position.y, 50, 1e-4);
}

}  // namespace
