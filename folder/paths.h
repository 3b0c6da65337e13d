// Paths as byte strings, split into levels by the platform's LevelEnd, and
// "." and ".." resolved by name alone. Entry names are built from archive bytes
// and may hold ".." levels that would otherwise reach anywhere on the disk.
#pragma once

#include <cstddef>

/// True when the last character of `path` is a separator; a double-byte
/// character whose trail byte has a separator's value is not one.
bool EndsInSeparator(const char* path);

/// Resolves the "." and ".." levels and repeated separators of the absolute
/// `path` into `out` (PATH_BYTES) without asking the file system: its root
/// (drive or share) is kept, ".." never climbs above it, levels are joined by
/// FolderSeparator() and a trailing separator is kept. False when it does not fit.
bool ResolvePath(const char* path, char* out);

/// The part of `entry_name`, resolved, that lies below `folder` (absolute,
/// resolved, ending in a separator), without a trailing separator, into
/// `relative` (PATH_BYTES): levels joined by FolderSeparator(), none empty, "."
/// or "..". False when it leaves the folder or names the folder itself.
bool ResolveInside(const char* entry_name, const char* folder, char* relative);
