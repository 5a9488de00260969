// One test of a game, run inside `pethost run --test FILE:NAME` (what `pethost test` starts for
// each test): once the boot is running, the test file's function NAME runs as a script routine
// with the `Test` table (waits, scripted input, UI lookups, screenshot comparison). The run ends
// when the function returns or raises, and prints one "pethost-test:" line with the verdict.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/input_script.h"

namespace engine {
class Engine;
class RenderSystem;
}  // namespace engine

namespace app {

struct GameTestOptions {
  std::string file;        // the test file (a Lua chunk returning a table of test functions)
  std::string name;        // the function to run
  std::string goldens;     // folder of the golden PNGs
  std::string out;         // where a failed comparison writes the actual and the diff picture
  bool updateGoldens = false;
};

class GameTestRun {
 public:
  GameTestRun(engine::Engine& engine, GameTestOptions options);
  ~GameTestRun();

  // Called after every frame: starts the test once the boot is running, takes a screenshot the
  // test asked for, and tells whether the test has ended.
  void AfterFrame(engine::RenderSystem& renderer);
  bool finished() const { return verdict_.has_value(); }
  // The verdict line, and the exit status of the run (0 passed, 6 failed). `frames` is how many
  // frames ran, for a test that did not end in time.
  int Report(int frames, const std::string& bootWait);

  // Used by the script functions.
  void Queue(const std::string& actionLine);
  void Finish(bool passed, std::string message);
  void AskScreenshot(std::string name, int channel, double share);
  std::optional<std::string> shotResult;  // "" when it matched, else what was wrong

 private:
  void Start();
  void Shoot(engine::RenderSystem& renderer);

  engine::Engine& engine_;
  GameTestOptions options_;
  bool started_ = false;
  std::optional<std::pair<bool, std::string>> verdict_;
  std::vector<engine::InputScript> input_;
  struct Shot {
    std::string name;
    int channel = 0;
    double share = 0;
  };
  std::optional<Shot> shot_;
};

}  // namespace app
