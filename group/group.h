// The group operation: entry files appended as new blocks, the directory written back.
#pragma once

#include <cstdint>

/// Loads the directory, takes the archive for exclusive update, groups every
/// entry file found below extract_dir and writes the directory back.
/// 1 when done; 0 after a message when the archive could not be loaded or taken.
int GroupArchive();

/// The group walk: GroupEntry for each handled entry below `base`.
void GroupEntries(const char* base);

/// Appends the entry file as a new block at the archive's end and points the
/// entry at it; a missing file is passed over silently.
void GroupEntry(const char* entry_name, std::uint8_t* entry);
