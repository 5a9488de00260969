#include "engine/platform/window.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "engine/core/input.h"

namespace engine {

namespace {

[[noreturn]] void Fail(const char* call) {
  throw RenderError(std::string("window: ") + call + " failed: " + SDL_GetError());
}

// SDL and Mesa unload the X11 and driver libraries when the window closes, while the driver's
// allocations still point into their data; keeping them mapped costs nothing and lets the leak
// checker see those pointers.
void KeepDriverLibrariesMapped() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        if (!name || !*name) return 0;
        for (const char* part : {"_dri.so", "libEGL", "libGLESv2", "libGLX", "libglapi", "libgallium", "libX11", "libxcb"})
          if (std::strstr(name, part)) {
            dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            break;
          }
        return 0;
      },
      nullptr);
}

}  // namespace

std::unique_ptr<Window> Window::Open(const std::string& title, int width, int height, bool vsync) {
  // EGL under X11 too, so the window's context is the same kind as the headless one.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) Fail("SDL_InitSubSystem(SDL_INIT_VIDEO)");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  std::unique_ptr<Window> w(new Window());
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    Fail("SDL_CreateWindow");
  }
  w->gl_ = SDL_GL_CreateContext(w->window_);
  if (!w->gl_) Fail("SDL_GL_CreateContext(OpenGL ES 3.0)");
  w->MakeCurrent();
  KeepDriverLibrariesMapped();
  // Adaptive vsync where the driver has it, plain vsync otherwise; no vsync is not an error.
  if (vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
  w->RefreshSize();
  return w;
}

Window::~Window() {
  if (gl_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_));
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::MakeCurrent() {
  if (SDL_GL_GetCurrentContext() == gl_) return;
  if (SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(gl_)) != 0) Fail("SDL_GL_MakeCurrent");
}

void Window::Present() { SDL_GL_SwapWindow(window_); }

void Window::RefreshSize() {
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  if (w != width_ || h != height_ || dw != drawable_w_ || dh != drawable_h_) ++size_version_;
  width_ = w, height_ = h, drawable_w_ = dw, drawable_h_ = dh;
}

bool Window::PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: closed_ = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) RefreshSize();
        break;
      case SDL_MOUSEMOTION:
        // The engine's screen counts from the lower left.
        Input::SetMousePosition({static_cast<float>(e.motion.x), static_cast<float>(height_ - 1 - e.motion.y)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        Input::SetMousePosition({static_cast<float>(e.button.x), static_cast<float>(height_ - 1 - e.button.y)});
        Input::SetMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      default: break;
    }
  }
  RefreshSize();
  return !closed_;
}

}  // namespace engine
