// pethost run --screenshot: the frames it writes, the figures it prints, and its errors.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "engine/assets/image_codec.h"
#include "run_pethost.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using pethost_run::Result;

// env is handed on as it stands. The window test ends its DISPLAY assignment with a space, so a
// new caller should do the same.
Result RunBoot(const std::string& args, const std::string& env = {}) {
  return pethost_run::RunPethost("run " + testing_support::SourcePath("examples/boot") + " " + args, env);
}

// The file's bytes stay in a local string because the decoder is given only a pointer and a length
// into it, which must remain valid for the whole call.
engine::DecodedImage Png(const fs::path& p) {
  std::string bytes = testing_support::ReadFile(p);
  return engine::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

TEST(PethostRunScreenshot, WritesTheChosenFramesAtTheScreenSizeAndPrintsFrameFigures) {
  TempDir dir;
  // Width and height differ so that a swapped pair would be noticed, and the small size keeps the
  // picture cheap to draw and decode.
  testing_support::WriteFile(dir / "small.profile", "screenWidth = 40\nscreenHeight = 24\n");
  std::string common = "--data " + (dir / "data").string() + " --virtual-clock --profile " + (dir / "small.profile").string();

  // Without --screenshot-at the last frame is the one written, under exactly the given name: frame
  // 4 of 4 here.
  Result last = RunBoot(common + " --frames 4 --screenshot " + (dir / "last.png").string());
  ASSERT_EQ(last.status, 0) << last.out;
  auto img = Png(dir / "last.png");
  EXPECT_EQ(img.width, 40);
  EXPECT_EQ(img.height, 24);
  EXPECT_NE(last.out.find("frame 4 written to"), std::string::npos) << last.out;
  EXPECT_NE(last.out.find("draw calls:      0 in the last frame"), std::string::npos) << last.out;
  EXPECT_NE(last.out.find("frame time:"), std::string::npos) << last.out;
  // Without a camera or canvas the frame is the clear colour, and the run says why.
  EXPECT_NE(last.out.find("No camera renders"), std::string::npos) << last.out;
  // Index 0 is the red byte of the first pixel and index 3 its alpha, so the clear colour must be
  // opaque even with nothing drawn.
  EXPECT_EQ(img.rgba[0], 0);
  EXPECT_EQ(img.rgba[3], 255);

  // The option may be repeated. Each chosen frame gets its number before the extension, as in
  // shot-2.png, and the plain name is then not written at all.
  Result at = RunBoot(common + " --frames 6 --screenshot " + (dir / "shot.png").string() + " --screenshot-at 2 --screenshot-at 5");
  ASSERT_EQ(at.status, 0) << at.out;
  EXPECT_TRUE(fs::exists(dir / "shot-2.png"));
  EXPECT_TRUE(fs::exists(dir / "shot-5.png"));
  EXPECT_FALSE(fs::exists(dir / "shot.png"));
}

TEST(PethostRunScreenshot, FailuresAreReportedAndLeaveNoFile) {
  TempDir dir;
  std::string common = "--data " + (dir / "data").string() + " --virtual-clock --frames 3";
  // The parent folder is missing on purpose. The run must report this with status 4 and must not
  // create the folder to make the write succeed.
  Result missing = RunBoot(common + " --screenshot " + (dir / "no-folder" / "x.png").string());
  EXPECT_EQ(missing.status, 4) << missing.out;
  EXPECT_NE(missing.out.find("screenshot of frame 3 failed: cannot write"), std::string::npos) << missing.out;
  EXPECT_FALSE(fs::exists(dir / "no-folder"));

  // Frame 9 lies beyond the 3 frames of this run, so the request can only be reported as unmet
  // once the run has stopped.
  Result late = RunBoot(common + " --screenshot " + (dir / "x.png").string() + " --screenshot-at 9");
  EXPECT_EQ(late.status, 4) << late.out;
  EXPECT_NE(late.out.find("no screenshot of frame 9: the run stopped after 3 frames"), std::string::npos) << late.out;
  EXPECT_FALSE(fs::exists(dir / "x.png"));

  Result orphan = RunBoot(common + " --screenshot-at 2");
  EXPECT_NE(orphan.status, 0) << "--screenshot-at needs --screenshot";
}

TEST(PethostRunScreenshot, AWindowRunShowsFramesAtTheWindowsSize) {
  // The display object lives until the end of the test, so the X server is there for the whole
  // run. The assert stops early, since no window can open without it.
  testing_support::VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/setup installs the xvfb package)";
  TempDir dir;
  testing_support::WriteFile(dir / "small.profile", "screenWidth = 64\nscreenHeight = 40\n");
  // This run leaves out --virtual-clock, so its five frames go by without the fixed clock of the
  // other tests.
  Result r = RunBoot("--window --frames 5 --data " + (dir / "data").string() + " --profile " + (dir / "small.profile").string() +
                         " --screenshot " + (dir / "w.png").string(),
                     "DISPLAY=" + x.display() + " ");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string& out = r.out;
  EXPECT_NE(out.find("frames run:      5"), std::string::npos) << out;
  auto img = Png(dir / "w.png");
  EXPECT_EQ(img.width, 64);
  EXPECT_EQ(img.height, 40);
}

}  // namespace
