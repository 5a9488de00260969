// The UI tree as JSON, for a user who wants to see where to click: every object under a root
// canvas with its screen rectangle (pixels from the top left, as in a screenshot) and components.
#pragma once

#include <string>

namespace engine {

class Engine;

// One line of JSON: {"frame": N, "screen": [w, h], "canvases": [ {object}, ... ]}, where an
// object is {"name", "path", "active", "rect": [x, y, w, h] or null, "components": [...], "children": [...]}.
std::string DumpUi(Engine& engine);

}  // namespace engine
