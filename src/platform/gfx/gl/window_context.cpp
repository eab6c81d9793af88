// The window context: an SDL2 OpenGL 3.3 core context on a window made with SDL_WINDOW_OPENGL.
// The device draws straight into this window when the back buffer has the window's size, so the
// window carries the depth and stencil buffer the device would otherwise make off-screen.
#include <SDL.h>
#ifdef _WIN32
#include <epoxy/wgl.h>
#endif

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/gl/gl_context.h"

namespace saverloom::gfx {

namespace {

class WindowContext final : public GlContext {
 public:
  WindowContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~WindowContext() override { SDL_GL_DeleteContext(context_); }
  bool MakeCurrent() override {
    const bool made = SDL_GL_MakeCurrent(window_, context_) == 0;
#ifdef _WIN32
    // WGL's entry points belong to the context: libepoxy looks them up again.
    epoxy_handle_external_wglMakeCurrent();
#endif
    return made;
  }
  void Swap() override { SDL_GL_SwapWindow(window_); }
  void DrawableSize(int* width, int* height) const override { SDL_GL_GetDrawableSize(window_, width, height); }
  bool HasWindow() const override { return true; }
  const char* Kind() const override { return "SDL2 window"; }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

}  // namespace

void PrepareWindowGlAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

std::unique_ptr<GlContext> CreateWindowContext(SDL_Window* window, std::string* error) {
  if (!window) {
    if (error) *error = "no window";
    return nullptr;
  }
  PrepareWindowGlAttributes();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    if (error) *error = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
    return nullptr;
  }
  auto result = std::make_unique<WindowContext>(window, context);
  if (!result->MakeCurrent()) {
    if (error) *error = std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
    return nullptr;
  }
  return result;
}

}  // namespace saverloom::gfx
