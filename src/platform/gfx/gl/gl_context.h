// An OpenGL 3.3 core context the GL device draws with: the headless one (EGL on Mesa's
// surfaceless platform, no window, no display server) or a window's (SDL2). A window's
// framebuffer is the device's back buffer when their sizes agree; otherwise the device draws
// off-screen and Present blits into it.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace saverloom::gfx {

class GlContext {
 public:
  virtual ~GlContext() = default;
  // Makes the context current on the calling thread; false on failure.
  virtual bool MakeCurrent() = 0;
  // Shows the window framebuffer (no-op headless).
  virtual void Swap() = 0;
  // Size in pixels of the window framebuffer (0 x 0 headless).
  virtual void DrawableSize(int* width, int* height) const = 0;
  // True when there is a window framebuffer to present into.
  virtual bool HasWindow() const = 0;
  // "EGL surfaceless" or "SDL2 window", for logs.
  virtual const char* Kind() const = 0;
};

// Null with *error naming the failing EGL step.
std::unique_ptr<GlContext> CreateHeadlessContext(std::string* error);
std::unique_ptr<GlContext> CreateWindowContext(SDL_Window* window, std::string* error);

}  // namespace saverloom::gfx
