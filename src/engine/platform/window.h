// A desktop window through SDL2 with an OpenGL ES 3.0 context: the renderer's frame is blitted
// into it and shown with vsync. Mouse input from the window feeds the engine's input state, and
// the screen size follows the window.
#pragma once

#include <memory>
#include <string>

#include "engine/render/gl_context.h"

struct SDL_Window;

namespace engine {

class Window final : public GLContext {
 public:
  // Throws RenderError naming the SDL call that failed.
  static std::unique_ptr<Window> Open(const std::string& title, int width, int height, bool vsync = true);
  ~Window() override;

  void MakeCurrent() override;
  bool hasWindow() const override { return true; }
  void Present() override;
  int drawableWidth() const override { return drawable_w_; }
  int drawableHeight() const override { return drawable_h_; }

  // Handles pending events; false once the user closed the window.
  bool PumpEvents();
  // The window's size in screen pixels (what the game sees as the screen).
  int width() const { return width_; }
  int height() const { return height_; }
  // Bumped whenever the size changes.
  int sizeVersion() const { return size_version_; }

 private:
  Window() = default;
  void RefreshSize();
  SDL_Window* window_ = nullptr;
  void* gl_ = nullptr;
  int width_ = 0, height_ = 0, drawable_w_ = 0, drawable_h_ = 0;
  int size_version_ = 0;
  bool closed_ = false;
};

}  // namespace engine
