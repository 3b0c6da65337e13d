// The group operation: entry files appended as new blocks, the directory written back.
#pragma once

#include <cstdint>

#include "archive/output_folder.h"

/// Loads the directory, takes the archive for exclusive update, groups every
/// entry file found below extract_dir and writes the directory back.
/// 1 when done; 0 after a message when the archive could not be loaded or taken.
int GroupArchive();

/// What one group run keeps while it walks.
struct GroupRun {
  OutputFolder output;
  std::int64_t old_end = 0;  ///< the archive's length when the run took it
};

/// The group walk: GroupEntry for each handled entry below `base`.
void GroupEntries(GroupRun& run, const char* base);

/// Appends the entry file, which lies at `relative` below the output folder,
/// as a new block at the archive's end and points the entry at it. A missing
/// file is passed over silently; one that is there but cannot be taken is named.
void GroupEntry(GroupRun& run, const char* entry_name, const char* relative, std::uint8_t* entry);
