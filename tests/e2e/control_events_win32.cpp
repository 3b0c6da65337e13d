// Built into a test variant of the exe only. At the point of the directory
// write's signal hold that VORNITH_TEST_PAUSE names ("before" the hold begins,
// "during" it, right before the write, or "after" it is over), the run makes
// the file `paused` in its current folder and waits there for a console event:
// one sent from outside (a Linux SIGINT to the Wine process is Ctrl-C), or
// one it raises itself when VORNITH_TEST_RAISE says "break", "close", "logoff"
// or "shutdown", as the system raises them, by a thread started at CtrlRoutine. Before and after the
// hold the event ends the process; during it, the run goes on once the event
// has come, and makes the file `arrived-in-hold` to say so.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// How long the run waits for the event to come, or to end it.
constexpr int WAIT_MS = 60000;
constexpr int STEP_MS = 10;

void Touch(const char* name) {
  HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// Starts the event on a thread of its own at the system's CtrlRoutine.
void Raise(DWORD event) {
  using Routine = DWORD(WINAPI*)(LPVOID);
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
  if (found == nullptr) return;
  const auto routine = reinterpret_cast<Routine>(reinterpret_cast<void*>(found));
  HANDLE thread = CreateThread(nullptr, 0, routine,
                               reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

}  // namespace

void PauseForControlEvent(const char* point, bool (*arrived_in_hold)()) {
  const char* wanted = std::getenv("VORNITH_TEST_PAUSE");
  if (wanted == nullptr || std::strcmp(wanted, point) != 0) return;
  Touch("paused");
  const char* raise = std::getenv("VORNITH_TEST_RAISE");
  const struct {
    const char* name;
    DWORD event;
  } events[] = {{"break", CTRL_BREAK_EVENT},
                {"close", CTRL_CLOSE_EVENT},
                {"logoff", CTRL_LOGOFF_EVENT},
                {"shutdown", CTRL_SHUTDOWN_EVENT}};
  for (const auto& event : events) {
    if (raise != nullptr && std::strcmp(raise, event.name) == 0) Raise(event.event);
  }
  const bool during = std::strcmp(point, "during") == 0;
  for (int waited = 0; waited < WAIT_MS; waited += STEP_MS) {
    if (during && arrived_in_hold()) {
      Touch("arrived-in-hold");
      return;
    }
    Sleep(STEP_MS);
  }
}
