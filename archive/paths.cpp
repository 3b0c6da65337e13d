/*
 * Splits paths into levels byte by byte, stepping over both bytes of a double-byte character so
 * that its trail byte is never read as a separator. ResolvePath rebuilds an absolute path level by
 * level into a PATH_BYTES buffer. ResolveInside uses it to cut out the part below a resolved
 * folder.
 */
#include "archive/paths.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// Appends `length` bytes of `text` at `*used`, keeping room for the NUL.
bool Append(char* out, std::size_t* used, const char* text, std::size_t length) {
  if (*used + length + 1 > PATH_BYTES) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

}  // namespace

bool StartsDoubleByte(const char* p) {
  // A lead byte just before the NUL counts as one byte, so no scan steps over the terminator.
  return IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0';
}

const char* LevelEnd(const char* p) {
  while (*p != '\0' && !IsPathSeparator(*p)) p += StartsDoubleByte(p) ? 2 : 1;
  return p;
}

bool EndsInSeparator(const char* path) {
  bool separator = false;
  for (const char* p = path; *p != '\0'; p += StartsDoubleByte(p) ? 2 : 1) separator = IsPathSeparator(*p);
  return separator;
}

bool ResolvePath(const char* path, char* out) {
  std::size_t used = 0;
  out[0] = '\0';
  const std::size_t root = RootLength(path);
  if (!Append(out, &used, path, root)) return false;
  // Where each level kept so far begins (at its separator), so ".." drops
  // exactly one level without scanning back over trail bytes.
  std::size_t starts[PATH_BYTES];
  std::size_t depth = 0;
  const char* p = path + root;
  bool trailing = false;
  while (*p != '\0') {
    while (IsPathSeparator(*p)) ++p;
    if (*p == '\0') break;
    const char* end = LevelEnd(p);
    const std::size_t length = static_cast<std::size_t>(end - p);
    trailing = *end != '\0';
    if (length == 1 && p[0] == '.') {
      // the level names the folder it stands in
    } else if (length == 2 && p[0] == '.' && p[1] == '.') {
      // At depth 0 nothing past the root has been kept, so ".." leaves the root as it is.
      if (depth > 0) used = starts[--depth];
      out[used] = '\0';
    } else {
      starts[depth++] = used;
      const char separator = FolderSeparator();
      if (!Append(out, &used, &separator, 1) || !Append(out, &used, p, length)) return false;
    }
    p = end;
  }
  // A separator after the last level, as in "x/", is kept; when no level remains, one is appended
  // after the root.
  if (trailing || depth == 0) {
    const char separator = FolderSeparator();
    if (!Append(out, &used, &separator, 1)) return false;
  }
  return true;
}

bool ResolveInside(const char* entry_name, const char* folder, char* relative) {
  char resolved[PATH_BYTES];
  if (!ResolvePath(entry_name, resolved)) return false;
  const std::size_t length = std::strlen(folder);
  if (std::strncmp(resolved, folder, length) != 0) return false;
  std::size_t rest = std::strlen(resolved + length);
  // For folder "/out/" and resolved "/out/a/b/", the rest "a/b/" loses its trailing separator and
  // leaves 3 bytes, "a/b". A path resolving to "/out/" itself leaves 0 and is refused.
  if (EndsInSeparator(resolved + length)) --rest;
  if (rest == 0) return false;
  std::memcpy(relative, resolved + length, rest);
  relative[rest] = '\0';
  return true;
}
