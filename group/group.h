// The group operation: entry files appended as new blocks, the directory written back.
#pragma once

#include "archive/run_state.h"
#include "io/outcome.h"

/// Loads the directory, holds the run's extract_dir, takes the archive for
/// exclusive update, groups every entry file found below the folder and writes
/// the directory back.
/// - OUTCOME_DONE when the directory was written back, or after a message when
///   the folder cannot be opened (the archive untouched, not even opened for update);
/// - OUTCOME_REFUSED after a message when the archive could not be loaded or taken;
/// - OUTCOME_ABANDONED after a message when a transfer or the write-back failed.
Outcome GroupArchive(RunState& run);
