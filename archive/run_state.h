// The run's process-wide values. The paths are written once by the command
// line before an operation starts; the handles and DirImage by the operations.
#pragma once

#include <cstdint>

#include "platform/platform.h"

/// Absolute path of the archive.
extern char arc_path[PATH_BYTES];

/// Absolute path of the folder, always ending in FolderSeparator().
extern char extract_dir[PATH_BYTES];

/// The archive opened for shared reading by LoadDirectory.
extern FileRef dir_handle;

/// The archive opened for exclusive update by the group operation.
extern FileRef update_handle;

/// The archive's first dir_size bytes, read whole; null until loaded.
extern std::uint8_t* DirImage;
