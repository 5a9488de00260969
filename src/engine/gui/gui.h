// The engine's immediate-mode GUI: controls are declared anew every GUI pass by the drawers
// registered here; the pass lays them out, hit-tests them against the engine's pointer and keys
// and leaves triangles that the renderer draws above everything else.
//
// Coordinates are screen pixels from the top left. Fixed-placement calls (Box, Button, Label,
// ScrollView) take rectangles relative to the enclosing window or scroll view; flow calls
// (FlowButton, FlowTextArea, flow scroll views) take the next place in their container.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/math.h"
#include "engine/core/rect.h"

namespace engine {

class Engine;
class RenderSystem;
class Texture2D;

// Limits on a flow control's size (0: none).
struct GuiSizeLimits {
  float maxWidth = 0;
  float maxHeight = 0;
};

struct GuiTextStyle {
  float fontSize = 0;  // 0: the skin's
  Color color{1, 1, 1, 1};
};

// What every control draws with unless a call says otherwise.
struct GuiSkin {
  float fontSize = 14;
  float buttonFontSize = 0;  // 0: fontSize
};

class ImmediateGui {
 public:
  // Fixed placement.
  static void Box(const Rect& r, std::string_view text = {});
  // True in the pass where the press that began on it is released over it.
  static bool Button(const Rect& r, std::string_view text);
  static void Label(const Rect& r, std::string_view text);
  // A clipped, scrollable view of `content` (its size counts; controls inside are placed
  // relative to the content's top left). Returns the scroll position after this pass.
  static Vector2 BeginScrollView(const Rect& r, Vector2 scrollPosition, const Rect& content);
  static void EndScrollView();
  // A window with a title bar that can be dragged; `content` declares what it holds. Returns the
  // window's rectangle after this pass, which the caller stores back for the next one.
  static Rect Window(int id, const Rect& r, const std::function<void(int id)>& content, std::string_view title);

  // Flow placement.
  static void BeginRow();  // what follows until EndRow sits side by side
  static void EndRow();
  static bool FlowButton(std::string_view text, GuiSizeLimits limits = {});
  // Fills the rest of the container; returns the scroll position after this pass.
  static Vector2 BeginFlowScrollView(Vector2 scrollPosition);
  static void EndFlowScrollView();
  // Shows at most maxLength characters (code points) of text, wrapped to the container's width.
  static void FlowTextArea(std::string_view text, int maxLength, const GuiTextStyle& style = {});

  static GuiSkin& skin();
  // True while a GUI pass runs: controls may only be declared then.
  static bool InPass();
};

// Runs the GUI passes of one engine: one per frame, after layout and before rendering.
class GuiSystem {
 public:
  GuiSystem();
  ~GuiSystem();
  GuiSystem(const GuiSystem&) = delete;
  GuiSystem& operator=(const GuiSystem&) = delete;

  // The system that runs (the last one made and not yet destroyed), or null.
  static GuiSystem* Current();

  // Drawers are called in the order they were added, each GUI pass; process-wide, so
  // components may add theirs before a system exists. An exception in a drawer ends its part
  // of the pass and is written to the engine's error log.
  static int AddDrawer(std::function<void()> draw);
  static void RemoveDrawer(int id);

  // Runs a pass in the engine's layout phase and, when `renderer` is given, draws its
  // triangles above everything the renderer draws.
  void Attach(Engine& engine, RenderSystem* renderer = nullptr);
  void Detach();

  // One pass now: input from the engine, every drawer, triangles for the renderer.
  void RunPass();

  // The GUI's screen; 0 x 0 follows the renderer's frame (or the camera's screen size).
  Vector2 displaySize{0, 0};

  // Over a control or window of the last pass, or holding one: the game's UI should not see
  // the pointer then.
  bool capturesPointer() const;
  // Last pass: triangles and draw commands made.
  int lastTriangleCount() const;
  int lastCommandCount() const;
  // The font atlas as a texture (RGBA, rows top-down as the GUI's UVs expect).
  const std::shared_ptr<Texture2D>& fontTexture() const;

 struct Impl;  // public only so the pass's helpers can name it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
