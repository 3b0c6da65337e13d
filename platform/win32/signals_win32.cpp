// Holding off the console's control events (Ctrl-C, Ctrl-Break, the console
// closed, logoff, shutdown) while the archive's directory is written. The
// system calls control handlers on a thread of its own while it holds the
// console's lock, and SetConsoleCtrlHandler takes that lock too: a hold that
// ended by removing its handler would wait for a handler waiting for the hold.
// So the handler is added at the first hold and never removed, it asks whether
// a hold is on, and a hold ends without touching the console at all.
#include <windows.h>

#include "platform/platform.h"

#ifdef VORNITH_TEST_CONTROL_EVENTS
// A test build of the exe stops at `point` of the hold to be sent an event.
void PauseForControlEvent(const char* point, bool (*arrived_in_hold)());
#else
static void PauseForControlEvent(const char*, bool (*)()) {}
#endif

namespace {

// Guards `holding` and `arrived` between the run's thread and a handler's.
SRWLOCK gate = SRWLOCK_INIT;
bool holding = false;
// An event came during the hold.
bool arrived = false;
// The handler is in place; the run's thread only.
bool installed = false;

bool Arrived() {
  AcquireSRWLockShared(&gate);
  const bool came = arrived;
  ReleaseSRWLockShared(&gate);
  return came;
}

BOOL WINAPI OnControlEvent(DWORD event) {
  AcquireSRWLockExclusive(&gate);
  if (!holding) {
    // What the default handler does, but with the gate held, so that no hold
    // can begin, nor a write in it, before the process is gone.
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  arrived = true;
  ReleaseSRWLockExclusive(&gate);
  // Handled: the end of the hold ends the run.
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The system ends the process once a close, logoff or shutdown handler
  // returns, or when its few seconds of grace are over: this one waits for
  // the end of the hold, which ends the process itself.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void HoldOffEndingSignals() {
  PauseForControlEvent("before", Arrived);
  if (!installed) {
    // An event that the default handler is ending the process for holds the
    // console's lock: this waits for it, and the process is gone before the
    // hold can begin.
    installed = SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
  }
  AcquireSRWLockExclusive(&gate);
  holding = installed;
  arrived = false;
  ReleaseSRWLockExclusive(&gate);
  PauseForControlEvent("during", Arrived);
}

void LetEndingSignalsIn() {
  AcquireSRWLockExclusive(&gate);
  const bool came = holding && arrived;
  holding = false;
  ReleaseSRWLockExclusive(&gate);
  // Ended as the default handler ends a process, with the exit code of
  // Ctrl-C. Not by ExitProcess: a handler thread waiting above holds the
  // console's lock, and the DLLs' detach code that ExitProcess runs after it
  // has ended every other thread could wait for that lock for ever.
  if (came) TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  PauseForControlEvent("after", Arrived);
}
