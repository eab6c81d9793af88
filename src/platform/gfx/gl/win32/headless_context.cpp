// The headless context on Windows: WGL has no context without a window, so an OpenGL 3.3 core
// context is made on a hidden window of our own; the device's off-screen back buffer is the only
// target. Used by the tool and the tests.
#include <epoxy/wgl.h>

#include <cstdio>

#include "platform/gfx/gl/gl_context.h"

namespace saverloom::gfx {

namespace {

constexpr wchar_t kClassName[] = L"SaverloomHeadlessGL";

std::string WglError(const char* step) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (error %lu)", step, static_cast<unsigned long>(GetLastError()));
  return text;
}

bool RegisterClassOnce() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

class HeadlessContext final : public GlContext {
 public:
  HeadlessContext(HWND window, HDC dc, HGLRC context) : window_(window), dc_(dc), context_(context) {}
  ~HeadlessContext() override {
    if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }
  bool MakeCurrent() override { return wglMakeCurrent(dc_, context_) == TRUE; }
  void Swap() override {}
  void DrawableSize(int* width, int* height) const override { *width = *height = 0; }
  bool HasWindow() const override { return false; }
  const char* Kind() const override { return "WGL hidden window"; }

 private:
  HWND window_;
  HDC dc_;
  HGLRC context_;
};

}  // namespace

std::unique_ptr<GlContext> CreateHeadlessContext(std::string* error) {
  std::string local;
  if (!error) error = &local;
  if (!RegisterClassOnce()) {
    *error = WglError("RegisterClassW");
    return nullptr;
  }
  HWND window = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    *error = WglError("CreateWindowExW");
    return nullptr;
  }
  HDC dc = GetDC(window);
  auto fail = [&](const std::string& why) -> std::unique_ptr<GlContext> {
    *error = why;
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return nullptr;
  };
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (!format || !SetPixelFormat(dc, format, &pfd)) return fail(WglError("SetPixelFormat"));
  // wglCreateContextAttribsARB is reached through a context of the old kind.
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) {
    if (legacy) wglDeleteContext(legacy);
    return fail(WglError("wglCreateContext"));
  }
  if (!epoxy_has_wgl_extension(dc, "WGL_ARB_create_context_profile")) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    return fail("WGL_ARB_create_context_profile is missing");
  }
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3,
                            WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
  HGLRC context = wglCreateContextAttribsARB(dc, nullptr, attributes);
  const std::string step = context ? "" : WglError("wglCreateContextAttribsARB(OpenGL 3.3 core)");
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!context) return fail(step);
  auto result = std::make_unique<HeadlessContext>(window, dc, context);
  if (!result->MakeCurrent()) {
    *error = WglError("wglMakeCurrent");
    return nullptr;
  }
  return result;
}

}  // namespace saverloom::gfx

// libepoxy keeps its per-thread dispatch tables in TLS slots that its DllMain makes; linked
// statically, nothing calls it. A TLS callback of the program does, for the process and for
// every thread. Its tables are used from the start (epoxy switches to them at the second
// context made current), and every thread's is filled as the thread starts: a thread whose
// context became current before the switch would otherwise call through an empty table.
extern "C" BOOL WINAPI DllMain(HINSTANCE dll, DWORD reason, LPVOID reserved);

namespace {
void NTAPI EpoxyThreadCallback(PVOID module, DWORD reason, PVOID) {
  DllMain(static_cast<HINSTANCE>(module), reason, nullptr);
  if (reason == DLL_PROCESS_ATTACH) epoxy_handle_external_wglMakeCurrent();
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) epoxy_handle_external_wglMakeCurrent();
}
}  // namespace

extern "C" {
// Linked in whatever the program uses (see the -u option in gfx/CMakeLists.txt).
extern const PIMAGE_TLS_CALLBACK saverloom_epoxy_tls_callback;
__attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK saverloom_epoxy_tls_callback = EpoxyThreadCallback;
}
