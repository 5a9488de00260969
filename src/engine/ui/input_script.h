// Scripted input for runs and tests: one action per line, "FRAME ACTION ARGS", fed into the
// engine input at the start of that frame. Coordinates are screen pixels from the top left (as in
// a screenshot); ids -1, -2, -3 are the mouse buttons (left, right, middle), 0 and up touches.
//   click X Y | down X Y [ID] | move X Y [ID] | up X Y [ID] | drag X1 Y1 X2 Y2 FRAMES [ID]
//   scroll DX DY | key NAME | text UTF8...        ('#' starts a comment)
// A line "screen W H" says the coordinates are for a W × H screen: runs at another size scale them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/input.h"
#include "engine/core/math.h"

namespace engine {

class InputScript {
 public:
  struct Action {
    enum class Kind { Down, Move, Up, Scroll, KeyDown, KeyUp, Text } kind;
    int64_t frame = 0;
    int id = -1;
    Vector2 position{0, 0};  // top-left pixels, or the scroll delta
    KeyCode key = KeyCode::None;
    std::string text;
    int line = 0;
  };

  // Parses a whole file; errors are "name:line: what", all of them, in line order.
  static InputScript Parse(std::string_view text, const std::string& name, std::vector<std::string>& errors);

  // Feeds what is due at `frame` (the engine's frame count) into the input, for a screen of the
  // given height (to turn top-left pixels into the engine's lower-left ones).
  void Apply(int64_t frame, float screenHeight);
  // The same for a screen of that width and height: a file that names its screen ("screen W H")
  // has its coordinates scaled to this one.
  void Apply(int64_t frame, float screenWidth, float screenHeight);
  // The screen the coordinates were written for (0 × 0: the run's own).
  Vector2 referenceScreen() const { return reference_; }
  const std::vector<Action>& actions() const { return actions_; }
  int64_t lastFrame() const { return actions_.empty() ? 0 : actions_.back().frame; }

 private:
  std::vector<Action> actions_;  // by frame, file order within a frame
  size_t next_ = 0;
  Vector2 reference_{0, 0};
  std::map<int, Touch> touches_;
};

}  // namespace engine
