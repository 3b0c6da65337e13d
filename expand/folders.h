// Creating the folders on the way to an output file, level by level below the
// output folder.
#pragma once

#include "archive/output_folder.h"

/// Makes the folder levels of `path` (an entry file name that begins with the
/// output folder's path) that lie below the output folder, each inside the
/// one before it; existing levels are passed over. The output folder is held
/// first, its own path made where it is missing. Levels behind the first 255
/// characters of the folder part, and a ".." that would climb out of the
/// output folder, end the walk.
void EnsureFolders(OutputFolder& output, const char* path);
