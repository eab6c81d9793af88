// SIGTERM, SIGINT and SIGHUP end the saver: the message loop sees them as Terminate, and a
// frame that keeps the loop busy longer than a moment is cut short by ending the process
// without writing anything.
#pragma once

namespace saverloom::window {

// Installs the handlers (once; later calls do nothing).
void CatchEndSignals();
// True once one of the signals has arrived.
bool EndSignalReceived();

}  // namespace saverloom::window
