// How Windows names the levels of a path: the form a level is stored under,
// the levels it refuses, and "." and ".." resolved without the file system.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace win32 {

/// A level's name as the file system will store it, in UTF-16.
struct Level {
  wchar_t text[PATH_BYTES];
  unsigned short length = 0;  ///< in characters
};

/// Converts the `count` bytes of one level from the file APIs' code page and
/// trims trailing dots and spaces, as Win32 does with every name it is given:
/// "0044_TILES." is stored, and found again, as "0044_TILES". False for a level
/// that trims to nothing (".", "..", "...", " "), a device name (CON, com1.txt,
/// LPT¹), and a name with a character Windows does not allow (':' names a stream).
bool ToLevel(const char* bytes, std::size_t count, Level* level);

/// The first separator at or after `p`, or its NUL; the trail byte of a
/// double-byte character is never taken for one.
const char* LevelEnd(const char* p);

/// Resolves "." and ".." levels and repeated separators of an absolute path
/// into `out` (PATH_BYTES), levels joined with '\'. A trailing separator is
/// kept; ".." never climbs above the drive or share.
bool Normalise(const char* path, char* out);

}  // namespace win32
