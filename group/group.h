// The group operation: entry files appended as new blocks, the directory written back.
#pragma once

#include <cstdint>

#include "archive/output_folder.h"

/// Loads the directory, holds extract_dir, takes the archive for exclusive
/// update, groups every entry file found below the folder and writes the
/// directory back. 1 when done, or after a message when the folder cannot be
/// opened (the archive untouched); 0 after a message when the archive could
/// not be loaded or taken.
int GroupArchive();

/// What one group run keeps while it walks.
struct GroupRun {
  OutputFolder output;
  std::int64_t old_end = 0;  ///< the archive's length when the run took it
};

/// The group walk: GroupEntry for each handled entry below the run's folder,
/// whose path is set; the folder is let go at the end.
void GroupEntries(GroupRun& run);

/// Appends the entry file, which lies at `relative` below the output folder,
/// as a new block at the archive's end and points the entry at it. A missing
/// file is passed over silently; one that is there but cannot be taken is named.
void GroupEntry(GroupRun& run, const char* entry_name, const char* relative, std::uint8_t* entry);
