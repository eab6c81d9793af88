#include "platform/window/sdl2/end_signals.h"

#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace saverloom::window {
namespace {

// The longest the loop may take to end after a signal before the process ends at once.
constexpr long kGraceMs = 200;

std::atomic<bool> g_received{false};
sem_t g_arrived;

void OnEndSignal(int) {
  if (!g_received.exchange(true)) sem_post(&g_arrived);
}

void Watch() {
  while (sem_wait(&g_arrived) != 0) {
  }
  const timespec grace{0, kGraceMs * 1000000L};
  nanosleep(&grace, nullptr);
  _exit(0);
}

}  // namespace

void CatchEndSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  sem_init(&g_arrived, 0, 0);
  std::thread(Watch).detach();
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

bool EndSignalReceived() { return g_received.load(); }

}  // namespace saverloom::window
