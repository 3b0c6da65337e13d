// Paths as byte strings: levels split the way the platform splits them, the
// trail byte of a double-byte character never taken for a separator, and "."
// and ".." resolved by name alone. Entry names are built from archive bytes
// and may hold ".." levels that would otherwise reach anywhere on the disk.
#pragma once

#include <cstddef>

/// True when `p` starts a double-byte character: its next byte is a trail
/// byte, whatever its value.
bool StartsDoubleByte(const char* p);

/// The first separator at or after `p`, or its NUL.
const char* LevelEnd(const char* p);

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
/// `relative` (PATH_BYTES). False when it leaves the folder or names the folder itself.
bool ResolveInside(const char* entry_name, const char* folder, char* relative);
