// A stand-in for the screen-saver control panel: makes a window, starts SAVER /p HWND in it as
// Windows does, waits until the saver's ready file says the scene was presented, sees the
// saver's child window inside its own, then closes its window and waits for the saver to end.
// FRAME_FILE becomes the saver's SAVERLOOM_FRAME_FILE: under Wine this process cannot read the
// child's GL pixels (PrintWindow and the child's DC give black, the screen and the pane's DC
// the pane's background), so the saver writes the frame it presented.
//
//   preview_host.exe SAVER.scr READY_FILE [FRAME_FILE [SAVER_ARGUMENTS...]]
//
// Prints one line per check ("ok ..." or "FAIL ..."); exits 0 when all passed.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int g_failures = 0;

void Check(bool condition, const char* what) {
  std::printf("%s %s\n", condition ? "ok  " : "FAIL", what);
  std::fflush(stdout);
  if (!condition) ++g_failures;
}

// Pumps this thread's messages for `ms` milliseconds or until `done` says so.
template <typename Done>
bool PumpUntil(DWORD ms, Done done) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

bool SaysScene(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str().find("scene") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: preview_host SAVER READY_FILE [FRAME_FILE [SAVER_ARGUMENTS...]]\n");
    return 2;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SaverloomPreviewHost";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassW(&wc);
  HWND pane = CreateWindowExW(0, wc.lpszClassName, L"Preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 320, 240,
                              nullptr, nullptr, wc.hInstance, nullptr);
  Check(pane != nullptr, "the preview pane was made");
  if (!pane) return 1;

  SetEnvironmentVariableA("SAVERLOOM_READY_FILE", argv[2]);
  if (argc >= 4) SetEnvironmentVariableA("SAVERLOOM_FRAME_FILE", argv[3]);
  std::string command = "\"" + std::string(argv[1]) + "\" /p " +
                        std::to_string(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pane)));
  for (int i = 4; i < argc; ++i) command += std::string(" ") + argv[i];
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  Check(started, "the saver started with /p HWND");
  if (!started) return 1;

  Check(PumpUntil(180000, [&] { return SaysScene(argv[2]); }), "the preview presented the scene");
  HWND child = GetWindow(pane, GW_CHILD);
  Check(child != nullptr, "the saver drew into a child window of the pane");
  if (child) {
    RECT paneRect{}, childRect{};
    GetClientRect(pane, &paneRect);
    GetClientRect(child, &childRect);
    Check(childRect.right == paneRect.right && childRect.bottom == paneRect.bottom, "the child fills the pane");
  }
  Check(WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT, "the preview keeps running while the pane is there");

  DestroyWindow(pane);
  const bool ended = PumpUntil(60000, [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; });
  Check(ended, "the preview ends when the pane is closed");
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return g_failures == 0 ? 0 : 1;
}
