// Ending signals held off while group writes its directory.
#include <signal.h>

#include "platform/platform.h"

namespace {

// The signal mask before the hold, put back when it ends; only while holding.
sigset_t mask_before_hold;
bool holding = false;

}  // namespace

void HoldOffEndingSignals() {
  // Every signal but those whose default action is not to end the process,
  // and the faults the process raises on itself, which must end it at once:
  // the real-time ones and SIGUSR1, SIGALRM, SIGPIPE, SIGXFSZ and the like
  // end a write between two pages as surely as SIGINT does.
  sigset_t ending;
  sigfillset(&ending);
  for (const int signal : {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU,
                           SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGKILL, SIGSTOP}) {
    sigdelset(&ending, signal);
  }
  // Blocked, a signal stays pending and is not taken for a fatal one, so the
  // kernel does not end a write early for it; when the mask is put back it is
  // delivered with the action it would have met.
  holding = sigprocmask(SIG_BLOCK, &ending, &mask_before_hold) == 0;
}

void LetEndingSignalsIn() {
  if (!holding) return;
  holding = false;
  sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
