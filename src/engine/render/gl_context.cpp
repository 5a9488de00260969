/*
 * Creates OpenGL ES 3.0 contexts that have neither window nor surface. Creation first obtains the
 * display, initialised once per process and shared, then makes a context on it and leaves that
 * context current on the calling thread. Each object owns its context and destroys it, while the
 * display is never terminated here. A failed EGL call on the way to a current context is thrown as
 * RenderError.
 */
#include "engine/render/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fmt/format.h>
#include <mutex>

namespace engine {

namespace {

[[noreturn]] void Fail(const char* call) {
  throw RenderError(fmt::format("headless GL: {} failed (EGL error 0x{:04x}); is Mesa's EGL (libegl-mesa0) installed?",
                                call, static_cast<unsigned>(eglGetError())));
}

// One display for the process: Mesa's surfaceless display is costly to bring up and tearing it
// down while another context lives would pull the driver from under it.
EGLDisplay SharedDisplay() {
  // The lambda returns normally even on failure, so call_once never runs it again: a failed set-up
  // is remembered, and each later call throws with the same step and code. The code is saved at
  // once because eglGetError clears it when read.
  static std::once_flag once;
  static EGLDisplay display = EGL_NO_DISPLAY;
  static const char* failed = nullptr;
  static EGLint error = EGL_SUCCESS;
  std::call_once(once, [] {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
      failed = "eglGetProcAddress(eglGetPlatformDisplayEXT)";
      error = eglGetError();
      return;
    }
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) {
      failed = "eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)";
      error = eglGetError();
      return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
      failed = "eglInitialize";
      error = eglGetError();
      return;
    }
    display = d;
  });
  if (display == EGL_NO_DISPLAY)
    throw RenderError(fmt::format("headless GL: {} failed (EGL error 0x{:04x}); is Mesa's EGL (libegl-mesa0) installed?",
                                  failed ? failed : "display set-up", static_cast<unsigned>(error)));
  return display;
}

}  // namespace

std::unique_ptr<HeadlessContext> HeadlessContext::Create() {
  EGLDisplay d = SharedDisplay();
  if (!eglBindAPI(EGL_OPENGL_ES_API)) Fail("eglBindAPI(EGL_OPENGL_ES_API)");
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  // No config and no surface: the renderer draws into framebuffers of its own.
  EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (c == EGL_NO_CONTEXT) Fail("eglCreateContext(OpenGL ES 3.0, no config)");
  std::unique_ptr<HeadlessContext> ctx(new HeadlessContext());
  // The object owns the context before MakeCurrent runs, so if that throws, the destructor still
  // destroys it.
  ctx->context_ = c;
  ctx->MakeCurrent();
  return ctx;
}

HeadlessContext::~HeadlessContext() {
  EGLDisplay d = SharedDisplay();
  // EGL only marks a context for deletion while it is current, so it is released first.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(d, context_);
}

void HeadlessContext::MakeCurrent() {
  if (eglGetCurrentContext() == context_) return;
  if (!eglMakeCurrent(SharedDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) Fail("eglMakeCurrent");
}

}  // namespace engine
