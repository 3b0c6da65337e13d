// Creating the folders on the way to an output file, level by level from the root.
#pragma once

#include <cstddef>

/// Splits `path` into its root and its folder part and walks the folder part.
/// Levels after the first `trusted` bytes must be real folders (never links).
void EnsureFolders(const char* path, std::size_t trusted);

/// Makes each level's parent current and creates the level by its bare name;
/// existing levels are passed over. The current folder is not restored.
void WalkFolders(const char* drive, const char* folder, std::size_t trusted);
