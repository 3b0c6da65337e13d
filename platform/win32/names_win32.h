// How Windows names one level of a path: the form it is stored under, and
// the levels it refuses.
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

}  // namespace win32
