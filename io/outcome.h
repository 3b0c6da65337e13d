// How a run, or one step of it, ended. An abandoned run has printed its
// message as its last line; nothing is written or printed after it on the way
// out, so what is on disk stays as it was at the failure. What the run still
// holds is let go when its RunState ends, which closes files without writing.
#pragma once

/// Exit status of a run abandoned partway.
constexpr int ABANDONED_STATUS = 5;

enum [[nodiscard]] Outcome {
  OUTCOME_DONE,       ///< ran to its end; single entries may have been passed over
  OUTCOME_REFUSED,    ///< could not start: its message printed, nothing changed
  OUTCOME_ABANDONED,  ///< stopped partway: its message printed, nothing more to do
};
