// Keeping entry files inside the folder the user named.
#pragma once

/// True when `entry_name`, resolved the way the platform resolves paths, lies
/// below `folder` (which ends in a separator). Names built from archive bytes
/// can hold ".." levels that would otherwise reach anywhere on the disk.
bool LiesInside(const char* entry_name, const char* folder);
