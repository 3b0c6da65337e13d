// The walk over the loaded directory's entries, shared by both operations.
#pragma once

#include <cstdint>

#include "archive/run_state.h"
#include "io/outcome.h"

/// Called for each entry the walk hands on: the run, the entry file name,
/// whether it fits in PATH_BYTES, and the entry's bytes in place inside the
/// run's DirImage. A name that does not fit is cut to its first PATH_BYTES - 1
/// bytes and must not be used as a path. OUTCOME_ABANDONED ends the walk.
using EntryAction = Outcome (*)(RunState& run, const char* entry_name, bool fits,
                                std::uint8_t* entry);

/// Visits the entries of the run's DirImage in order of position and calls
/// `action` for each one that passes the five tests (a whole entry inside the
/// directory, an extension index in the table and not 0, a name index in the
/// table, data_offset at or past dir_size, an extension that ends inside the
/// directory), with its name formed against the run's extract_dir.
/// OUTCOME_DONE, or OUTCOME_ABANDONED as soon as an action is.
Outcome WalkEntries(RunState& run, EntryAction action);

/// The entry's data_offset field.
std::uint32_t EntryDataOffset(const std::uint8_t* entry);
void SetEntryDataOffset(std::uint8_t* entry, std::uint32_t data_offset);
