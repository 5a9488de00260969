// The SDL2 window under a virtual X server: the frame is blitted into it, and the screen size
// follows the window.
#include <SDL2/SDL.h>

#include "engine/core/input.h"
#include "engine/platform/window.h"
#include "render_fixture.h"
#include "support/virtual_display.h"

namespace {

using namespace rendertest;
using testing_support::VirtualDisplay;

TEST(WindowTest, TheFrameReachesTheWindowAndTheScreenFollowsItsSize) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/setup installs the xvfb package)";
  setenv("DISPLAY", x.display().c_str(), 1);
  std::unique_ptr<Window> win = Window::Open("pethost test", 48, 32, false);
  ASSERT_EQ(win->width(), 48);
  ASSERT_EQ(win->height(), 32);
  {
    Engine eng(std::make_shared<VirtualClock>());
    RenderSystem rs(*win);
    rs.SetFrameSize(win->width(), win->height());
    rs.emptyColor = {0, 0, 1, 1};
    auto canvas = SceneObject::Create("Canvas", true);
    canvas->AddComponent<Canvas>();
    auto quad = SceneObject::Create("Quad", true);
    quad->SetParent(canvas.get(), false);
    auto* cr = quad->AddComponent<CanvasRenderer>();
    // The left half in red: the canvas's world space is screen pixels.
    std::vector<UIVertex> v(4);
    v[0].position = {0, 0, 0};
    v[1].position = {24, 0, 0};
    v[2].position = {24, 32, 0};
    v[3].position = {0, 32, 0};
    for (auto& p : v) p.color = kRed;
    cr->SetMesh(v, {0, 1, 2, 0, 2, 3});
    rs.RenderFrame();
    rs.BlitFrameToWindow();
    uint8_t left[4], right[4];
    rs.gl().ReadWindowPixels(2, 2, 1, 1, left);
    rs.gl().ReadWindowPixels(40, 20, 1, 1, right);
    EXPECT_EQ(Color32(left[0], left[1], left[2], left[3]), kRed);
    EXPECT_EQ(Color32(right[0], right[1], right[2], right[3]), kBlue);
    rs.Present();

    // Mouse positions from the window reach the input state, counted from the lower left. The
    // pointer is moved through the X server, so its event comes back like a user's.
    win->PumpEvents();
    SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), 10, 5);
    for (int i = 0; i < 200 && Input::mousePosition() != Vector3(10, 26, 0); ++i) {
      SDL_Delay(5);  // waiting for the X server, not for frames
      ASSERT_TRUE(win->PumpEvents());
    }
    EXPECT_EQ(Input::mousePosition(), Vector3(10, 26, 0));

    // A resize shows in the window's size on the next pump.
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 80, 40);
    int before = win->sizeVersion();
    for (int i = 0; i < 200 && win->width() != 80; ++i) {
      SDL_Delay(5);
      win->PumpEvents();
    }
    EXPECT_EQ(win->width(), 80);
    EXPECT_EQ(win->height(), 40);
    EXPECT_GT(win->sizeVersion(), before);
  }
  win.reset();
  unsetenv("DISPLAY");
}

}  // namespace
