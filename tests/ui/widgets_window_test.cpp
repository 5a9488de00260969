// Window runs open the consent dialog's pages in the desktop's browser; headless runs hand them
// to the platform, which logs them.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"
#include "engine/render/render_system.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "ui/widgets/Shop2UI.h"

namespace {

using namespace engine;

TEST(ShopWindowTest, AWindowRunStartsTheBrowserAndAHeadlessRunLogs) {
  testing_support::VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/setup installs the xvfb package)";
  setenv("DISPLAY", x.display().c_str(), 1);
  testing_support::TempDir dir;
  // A stand-in for the desktop's opener, found first on the search path.
  auto out = dir / "opened.txt";
  // The script writes to a .tmp file and renames it when done, so the wait below sees the file
  // only once it is complete.
  testing_support::WriteFile(dir / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out.string() + ".tmp'\nmv '" +
                                                   out.string() + ".tmp' '" + out.string() + "'\n");
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (dir.str() + ":" + savedPath).c_str(), 1);
  std::vector<std::string> handed;
  Platform::SetOpenURLHandler([&](const std::string& u) { handed.push_back(u); });

  const std::string url = "https://example.com/privacy.html";
  {
    // Window, engine and render system live only inside this block. Their destruction at its end
    // is what turns the second half into a headless run.
    std::unique_ptr<Window> win = Window::Open("pethost test", 32, 32, false);
    Engine eng(std::make_shared<VirtualClock>());
    RenderSystem rs(*win);
    EXPECT_TRUE(Shop2UI::OpenPage(url));
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing_support::ReadFile(out), url + "\n");
    EXPECT_TRUE(handed.empty()) << "the browser, not the platform's log";
  }
  // Removes the first run's trace; if the file turned up again, the browser would have been
  // started without a window.
  std::filesystem::remove(out);
  EXPECT_TRUE(Shop2UI::OpenPage(url));  // no window any more
  EXPECT_EQ(handed, std::vector<std::string>{url});
  EXPECT_FALSE(std::filesystem::exists(out));
  // The address check comes before either route, so the recorder's list stays at one entry.
  EXPECT_FALSE(Shop2UI::OpenPage("mailto:someone@example.com"));
  EXPECT_EQ(handed.size(), 1u);

  // The handler refers to the local `handed` and must be gone before this function returns.
  Platform::SetOpenURLHandler(nullptr);
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
