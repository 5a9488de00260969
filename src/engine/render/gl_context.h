// Who makes a GLES 3 context current for the renderer: EGL surfaceless Mesa when headless, an
// SDL2 window when windowed. A provider that fails names the call that failed; nothing falls back.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace engine {

class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GLContext {
 public:
  virtual ~GLContext() = default;
  virtual void MakeCurrent() = 0;
  // Windowed contexts show the frame the renderer blitted into framebuffer 0.
  virtual bool hasWindow() const { return false; }
  virtual void Present() {}
  // The window's drawable size in pixels (0 × 0 headless: the renderer sizes its own frame).
  virtual int drawableWidth() const { return 0; }
  virtual int drawableHeight() const { return 0; }
};

// OpenGL ES 3.0 on Mesa's surfaceless EGL platform. All headless contexts of the process share
// one initialised display; each has its own context.
class HeadlessContext final : public GLContext {
 public:
  // Throws RenderError naming the failed EGL call.
  static std::unique_ptr<HeadlessContext> Create();
  ~HeadlessContext() override;
  void MakeCurrent() override;

 private:
  HeadlessContext() = default;
  void* context_ = nullptr;
};

}  // namespace engine
