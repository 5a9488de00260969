// Simulated pointer input as scripts read it, with press and release edges following the frames.
#include "engine/core/input.h"
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

class InputBindingsTest : public EngineLuaTest {
 protected:
  // Input is static and outlives the fixture, so a button or touch left set here would leak into
  // the next test.
  ~InputBindingsTest() override { engine::Input::Reset(); }
};

TEST_F(InputBindingsTest, TouchesAndTheirPressure) {
  engine::Input::Reset();
  // Touch indices count from 0, unlike Lua arrays, and an index past the end raises an error
  // instead of returning nil.
  Run(R"lua(
    assert(Input.touchCount == 0)
    local ok, err = pcall(Input.GetTouch, 0)
    assert(not ok and err:find("touch index 0 of 0"), err)
  )lua");
  engine::Touch first;
  first.fingerId = 3;
  first.position = {10, 20};
  first.pressure = 0.4f;
  engine::Touch second;
  second.pressure = 2.0f;
  second.phase = engine::TouchPhase::Moved;
  // The flag passed with the touches is what the script reads back as touchPressureSupported.
  engine::Input::SetTouches({first, second}, true);
  // Pressure is stored as a float, and 0.4f widened to a Lua number is not exactly 0.4, hence the
  // tolerance.
  Run(R"lua(
    assert(Input.touchCount == 2 and Input.touchPressureSupported)
    local t = Input.GetTouch(0)
    assert(t.fingerId == 3 and t.position.x == 10 and t.position.y == 20)
    assert(math.abs(t.pressure - 0.4) < 1e-6)
    assert(Input.GetTouch(1).phase == TouchPhase.Moved)
  )lua");
}

TEST_F(InputBindingsTest, MouseButtonsPressAndReleaseOnAFrame) {
  engine::Input::Reset();
  engine::Input::SetMousePosition({5, 6});
  // The press is made between frames and its edge is visible at once, before any step. Asking for
  // a button that was never pressed, even number 7, gives false and no error.
  engine::Input::SetMouseButton(0, true);
  Run(R"lua(
    assert(Input.mousePosition.x == 5 and Input.mousePosition.y == 6)
    assert(Input.GetMouseButton(0) and Input.GetMouseButtonDown(0) and not Input.GetMouseButtonUp(0))
    assert(not Input.GetMouseButton(1) and not Input.GetMouseButton(7))
  )lua");
  // A step ends the press edge but not the hold: GetMouseButton stays true until the release.
  eng.Step(0.1);
  Run("assert(Input.GetMouseButton(0) and not Input.GetMouseButtonDown(0), 'the press was last frame')");
  // The release mirrors the press: the hold drops immediately, and the up edge lasts until the
  // next step.
  engine::Input::SetMouseButton(0, false);
  Run("assert(not Input.GetMouseButton(0) and Input.GetMouseButtonUp(0))");
  eng.Step(0.1);
  Run("assert(not Input.GetMouseButtonUp(0))");
}

}  // namespace
}  // namespace bindtest
