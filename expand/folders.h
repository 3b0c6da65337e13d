// Creating the folders on the way to an output file, level by level from the root.
#pragma once

#include <cstddef>

/// Splits `path` into its root and its folder part and walks the folder part.
/// Levels after the first `trusted` bytes must be real folders (never links).
/// With `below_trusted` the levels of those first bytes are taken to exist and
/// the walk starts at the first level behind them.
void EnsureFolders(const char* path, std::size_t trusted, bool below_trusted = false);

/// Makes each level's parent current and creates the level by its bare name;
/// existing levels are passed over. The first `skip` bytes of `folder`, which
/// end in a separator, are levels known to exist: the walk starts behind them.
void WalkFolders(const char* drive, const char* folder, std::size_t trusted,
                 std::size_t skip = 0);
