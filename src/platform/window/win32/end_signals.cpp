// On Windows the console's Ctrl+C, Ctrl+Break and close end the saver as the signals do
// elsewhere; the saver's windows get their own messages.
#include <windows.h>

#include <atomic>

#include "platform/window/sdl2/end_signals.h"

namespace saverloom::window {
namespace {

std::atomic<bool> g_received{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
  g_received = true;
  return TRUE;
}

}  // namespace

void CatchEndSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool EndSignalReceived() { return g_received.load(); }

}  // namespace saverloom::window
