// Ending a run partway. The thrower has printed its message line; main catches
// the value, flushes standard output and exits with it. Nothing is closed or
// written on the way out: the state on disk stays as it was at the failure.
#pragma once

/// Exit status of a run abandoned partway.
constexpr int ABANDONED_STATUS = 5;

struct RunAbandoned {
  int status;
};

[[noreturn]] void AbandonRun();
