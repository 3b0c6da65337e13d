// Creating the folders on the way to an output file, level by level below the
// output folder.
#pragma once

#include <string>

#include "folder/entry_folder.h"

/// Holds the output folder at `path`, making its path's levels where it is
/// missing, then makes the folder levels of `relative`, an entry's name as
/// ResolveInside gave it, each inside the one made before it; existing levels
/// are passed over and its last level, the file's own, is not made. False,
/// with `*reason`, when a level cannot be made or entered.
bool EnsureFolders(EntryFolder& output, const char* path, const char* relative,
                   std::string* reason);
