// Creating the folders on the way to an output file, level by level below the
// output folder.
#pragma once

#include "folder/entry_folder.h"

/// Makes the folder levels of `relative`, an entry's name as ResolveInside
/// gave it, each inside the one before it; existing levels are passed over and
/// its last level, the file's own, is not made. The output folder is held
/// first, its own path made where it is missing.
void EnsureFolders(EntryFolder& output, const char* relative);
