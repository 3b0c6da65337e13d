// The expand operation: every handled entry written out to its entry file.
#pragma once

#include <cstdint>

#include "archive/output_folder.h"

/// Runs the expand walk over extract_dir. LoadDirectory must have succeeded.
void ExpandArchive();

/// The expand walk: folders, then ExpandEntry, for each handled entry below `base`.
void ExpandEntries(const char* base);

/// Writes the entry's stored bytes to `entry_name`, which lies at `relative`
/// below `output`, replacing any file there, and prints the name; a failure to
/// read the block or create the file is reported.
void ExpandEntry(OutputFolder& output, const char* entry_name, const char* relative,
                 const std::uint8_t* entry);
