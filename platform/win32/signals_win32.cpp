// Holding off the console's control events (Ctrl-C, Ctrl-Break, the console
// closed, logoff, shutdown) while the archive's directory is written. The
// system runs a control handler on a thread of its own: while the hold lasts,
// that thread waits in ours; once it ends, the event goes on to the default
// handler, which ends the process with ExitProcess.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace {

// Signalled whenever no hold is on; made at the first hold.
HANDLE hold_over = nullptr;
bool holding = false;
// An event arrived during the hold.
std::atomic<bool> arrived{false};

BOOL WINAPI WaitForTheHold(DWORD) {
  arrived = true;
  WaitForSingleObject(hold_over, INFINITE);
  return FALSE;  // on to the default handler
}

}  // namespace

void HoldOffEndingSignals() {
  if (hold_over == nullptr) hold_over = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (hold_over == nullptr) return;
  ResetEvent(hold_over);
  arrived = false;
  holding = SetConsoleCtrlHandler(WaitForTheHold, TRUE) != 0;
  if (!holding) SetEvent(hold_over);
}

void LetEndingSignalsIn() {
  if (!holding) return;
  holding = false;
  SetConsoleCtrlHandler(WaitForTheHold, FALSE);
  SetEvent(hold_over);
  // The waiting handler thread now hands the event to the default handler;
  // this thread must not run on meanwhile as if nothing had come, so it ends
  // the process as that handler does.
  if (arrived) ExitProcess(STATUS_CONTROL_C_EXIT);
}
