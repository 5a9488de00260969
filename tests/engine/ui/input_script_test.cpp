// Scripted input files: parse errors as file:line, and what a script feeds the event system.
#include "engine/ui/input_script.h"

#include <nlohmann/json.hpp>

#include "engine/ui/controls.h"
#include "engine/ui/ui_dump.h"
#include "ui_fixture.h"

namespace {

using namespace engine;

TEST(InputScriptParse, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* line;
    const char* error;  // a part of the message; empty: the line is fine
  } cases[] = {
      {"10 click 5 6", ""},
      {"10 click 5 6  # trailing comment", ""},
      {"   # a comment line", ""},
      {"", ""},
      {"3 down 1 2 -2", ""},
      {"3 drag 0 0 10 10 5 1", ""},
      {"3 text 你好 # not a comment", ""},
      {"3 key Return", ""},
      {"0 click 1 2", "the frame must be a whole number from 1"},
      {"1.5 click 1 2", "the frame must be a whole number from 1"},
      {"7", "an action is missing"},
      {"7 tap 1 2", "unknown action 'tap'"},
      {"7 click 1", "click needs 2 numbers"},
      {"7 click 1 y", "'y' is not a number"},
      {"7 click 1 2 3", "click takes X Y only"},
      {"7 down 1 2 -4", "the pointer id must be"},
      {"7 move 1 2 0 9", "unexpected '9'"},
      {"7 drag 0 0 1 1 0", "drag FRAMES must be a whole number from 1"},
      {"7 key F13", "unknown key 'F13'"},
      {"7 text", "text needs something to type"},
      {"7 scroll 1 nan", "is not a number"},
      {"screen 1920 1080", ""},
      {"screen 1920", "screen takes a width and a height"},
      {"screen 0 1080", "screen takes a width and a height"},
      {"screen 1920 1080.5", "screen takes a width and a height"},
  };
  // Each line is parsed as the second of its own small file, so the expected prefix "in.txt:2: "
  // also proves that comment lines are counted.
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    InputScript::Parse(std::string("# first line\n") + c.line + "\n", "in.txt", errors);
    if (!*c.error) {
      EXPECT_TRUE(errors.empty()) << c.line << ": " << (errors.empty() ? "" : errors[0]);
    } else {
      // One bad line gives exactly one message, even where several things could be reported.
      ASSERT_EQ(errors.size(), 1u) << c.line;
      // rfind with position 0 tests only the start of the string, so this is a "starts with"
      // check.
      EXPECT_EQ(errors[0].rfind("in.txt:2: ", 0), 0u) << errors[0];
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
  }
}

class InputScriptRun : public engine::testing::UiFixture {
 protected:
  void TearDown() override {
    // The scripts write to the static Input, so what they leave behind is cleared before the next
    // test.
    Input::Reset();
    UiFixture::TearDown();
  }
};

TEST_F(InputScriptRun, AClickFromTheTopLeftReachesTheButtonThereAndDragsSpanFrames) {
  Input::Reset();
  // A button in the upper-left quarter of the 800 x 600 screen: top-left pixels (0..100, 0..50).
  auto* o = Node("Corner", nullptr, {100, 50}, {50, -25}, {0, 1}, {0, 1});
  o->AddComponent<Image>();
  auto* b = o->AddComponent<Button>();
  int clicks = 0;
  b->onClick.AddListener([&] { ++clicks; });
  std::vector<std::string> errors;
  // Script coordinates count from the top left, so y = 10 is on the button and y = 590 is near the
  // bottom edge. The drag presses in frame 5 and spreads its way over the four frames after that.
  InputScript script = InputScript::Parse("2 click 10 10\n3 click 10 590\n5 drag 10 10 10 200 4\n", "t", errors);
  ASSERT_TRUE(errors.empty());
  // Feeds the script in the input phase, so the same frame already acts on it. The hook refers to
  // the local script, which must live as long as frames are run.
  int hook = eng.AddHook(Phase::Input, [&] { script.Apply(eng.time().frameCount, screen.y); });
  (void)hook;
  std::vector<Vector2> moves;
  for (int f = 1; f <= 10; ++f) {
    Frame();
    // Frames 6 to 9 hold the four steps of the drag; frame 5 has only the press at its start.
    if (f >= 6 && f <= 9) moves.push_back(Vector2(Input::mousePosition()));
  }
  EXPECT_EQ(clicks, 1) << "the click at the top hits; the one near the bottom misses";
  ASSERT_EQ(moves.size(), 4u);
  // The first step is at 10 + 190 / 4 = 57.5 from the top. Half a pixel is added to reach the
  // pixel's centre, and the flip to a lower-left origin gives 600 - 58 = 542.
  EXPECT_FLOAT_EQ(moves[0].y, 600 - 57.5f - 0.5f) << "a quarter of the way, in engine coordinates";
  EXPECT_FLOAT_EQ(moves[3].y, 600 - 200 - 0.5f);
  EXPECT_FALSE(Input::GetMouseButton(0)) << "released at the end of the drag";
}

TEST_F(InputScriptRun, AFileThatNamesItsScreenIsScaledToTheRunsScreen) {
  Input::Reset();
  // Written for 1600 x 1200; this screen is 800 x 600: the button at the upper left is hit at half
  // the written coordinates.
  auto* o = Node("Corner", nullptr, {100, 50}, {50, -25}, {0, 1}, {0, 1});
  o->AddComponent<Image>();
  int clicks = 0;
  o->AddComponent<Button>()->onClick.AddListener([&] { ++clicks; });
  std::vector<std::string> errors;
  InputScript script = InputScript::Parse("screen 1600 1200\n2 click 150 60\n4 click 300 60\n", "t", errors);
  ASSERT_TRUE(errors.empty());
  EXPECT_EQ(script.referenceScreen(), Vector2(1600, 1200));
  std::vector<Vector2> at;
  eng.AddHook(Phase::Input, [&] {
    // Passes the width as well, since scaling from the file's own screen needs both sides of the
    // real one.
    script.Apply(eng.time().frameCount, screen.x, screen.y);
    at.push_back(Vector2(Input::mousePosition()));
  });
  for (int f = 1; f <= 5; ++f) Frame();
  EXPECT_EQ(clicks, 1) << "(75, 30) is on the button, (150, 30) is not";
  // The half pixel is added before scaling: 150.5 * 0.5 = 75.25, not 75.5. Index 1 is frame 2, the
  // frame of the first click.
  EXPECT_FLOAT_EQ(at[1].x, (150 + 0.5f) * 0.5f);
  EXPECT_FLOAT_EQ(at[1].y, 600 - (60 + 0.5f) * 0.5f);
}

TEST_F(InputScriptRun, TouchesKeysAndTextFollowTheScript) {
  Input::Reset();
  std::vector<std::string> errors;
  // The trailing 0 is a finger id, which makes these lines touches instead of mouse input. The key
  // line for frame 1 stands after the one for frame 4, so lines need not be sorted by frame.
  InputScript script = InputScript::Parse("1 down 10 10 0\n2 move 20 10 0\n4 up 20 10 0\n1 key a\n2 text 好\n", "t", errors);
  ASSERT_TRUE(errors.empty());
  std::vector<TouchPhase> phases;
  std::vector<bool> keyDown;
  eng.AddHook(Phase::Input, [&] { script.Apply(eng.time().frameCount, screen.y); });
  eng.AddHook(Phase::Update, [&] {
    // Canceled stands for "no touch" here, as the script never produces that phase. Frame 3 has no
    // line for the finger, yet the touch stays and reports Stationary; in frame 5, after the up,
    // it is gone.
    phases.push_back(Input::touchCount() ? Input::GetTouch(0).phase : TouchPhase::Canceled);
    keyDown.push_back(Input::GetKey(KeyCode::A));
  });
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Moved, TouchPhase::Stationary, TouchPhase::Ended,
                                             TouchPhase::Canceled}))
      << "the last entry: no touch left";
  // A key line holds the key for its own frame only, so it reads as up again from frame 2 on.
  EXPECT_EQ(keyDown, (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(InputScriptRun, DumpListsCanvasesWithTopLeftRectanglesAndComponents) {
  auto* o = Node("Badge", nullptr, {100, 50}, {50, -25}, {0, 1}, {0, 1});
  o->AddComponent<Image>();
  Frame();
  auto j = nlohmann::json::parse(DumpUi(eng));
  EXPECT_EQ(j["screen"], nlohmann::json({800.0, 600.0}));
  ASSERT_EQ(j["canvases"].size(), 1u);
  const auto& badge = j["canvases"][0]["children"][0];
  EXPECT_EQ(badge["path"], "Canvas/Badge");
  // The position (50, -25) is the centre measured from the upper-left anchor, so the 100 x 50
  // badge starts right in the screen's corner.
  EXPECT_EQ(badge["rect"], nlohmann::json({0.0, 0.0, 100.0, 50.0}));
  // The test adds only the Image; the CanvasRenderer comes with it and is listed after it.
  EXPECT_EQ(badge["components"], nlohmann::json({"RectTransform", "Image", "CanvasRenderer"}));
}

}  // namespace
