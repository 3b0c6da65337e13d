// The expand operation: every handled entry written out to its entry file.
#pragma once

#include "archive/run_state.h"
#include "io/outcome.h"

/// Runs the expand walk over the run's extract_dir; LoadDirectory must have
/// succeeded. OUTCOME_DONE when every handled entry was written or reported;
/// OUTCOME_ABANDONED after Copy's message, with nothing done after it.
Outcome ExpandArchive(RunState& run);
