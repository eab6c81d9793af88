// The headless context: EGL on Mesa's surfaceless platform with a configless OpenGL 3.3 core
// context and no surface at all; the device's off-screen back buffer is the only target. Used
// by tests, tools and CI, where no display server runs.
#include <epoxy/egl.h>

#include <cstdio>

#include "platform/gfx/gl/gl_context.h"

namespace saverloom::gfx {

namespace {

// Creates a GL context that needs no surface and returns it already current on the calling thread.
// CreateHeadlessContext takes the process-wide display from SharedDisplay, checks extensions,
// binds the OpenGL API, then creates and activates the context; a step that fails writes a message
// and returns null. HeadlessContext owns the context but not the display. EglError reads and
// resets the thread's last EGL error, so it must run before any further EGL call.
std::string EglError(const char* step) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", step, static_cast<unsigned>(eglGetError()));
  return text;
}

// One display for the process: eglTerminate would destroy every device's context at once.
EGLDisplay SharedDisplay(std::string* error) {
  static EGLDisplay display = EGL_NO_DISPLAY;
  if (display != EGL_NO_DISPLAY) return display;
  // Client extensions are queried without a display; null means EGL cannot report them.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    *error = "EGL_MESA_platform_surfaceless is not available";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (d == EGL_NO_DISPLAY) {
    *error = EglError("eglGetPlatformDisplayEXT(surfaceless)");
    return EGL_NO_DISPLAY;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) {
    *error = EglError("eglInitialize");
    return EGL_NO_DISPLAY;
  }
  // Stored only after eglInitialize succeeds, so a failed attempt is tried again on the next call.
  display = d;
  return display;
}

class HeadlessContext final : public GlContext {
 public:
  HeadlessContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~HeadlessContext() override {
    // EGL defers destroying a context while it is current, so it is released first; a different
    // current context is left alone.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  bool MakeCurrent() override { return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE; }
  void Swap() override {}
  void DrawableSize(int* width, int* height) const override { *width = *height = 0; }
  bool HasWindow() const override { return false; }
  const char* Kind() const override { return "EGL surfaceless"; }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

}  // namespace

std::unique_ptr<GlContext> CreateHeadlessContext(std::string* error) {
  std::string local;
  // Later steps can then write the message without a null check.
  if (!error) error = &local;
  EGLDisplay display = SharedDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") ||
      !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
    *error = "EGL_KHR_surfaceless_context or EGL_KHR_no_config_context is missing";
    return nullptr;
  }
  // The bound API is per thread and starts as OpenGL ES, so this must precede eglCreateContext.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = EglError("eglBindAPI(OpenGL)");
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    *error = EglError("eglCreateContext(OpenGL 3.3 core)");
    return nullptr;
  }
  // Ownership passes to the object before activation, so the failure return below also destroys
  // the context.
  auto result = std::make_unique<HeadlessContext>(display, context);
  if (!result->MakeCurrent()) {
    *error = EglError("eglMakeCurrent(surfaceless)");
    return nullptr;
  }
  return result;
}

}  // namespace saverloom::gfx
