#include "folder/paths.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// Appends `text` of `length` bytes at `*used`, keeping room for the NUL.
bool Append(char* out, std::size_t capacity, std::size_t* used, const char* text,
            std::size_t length) {
  if (*used + length + 1 > capacity) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

}  // namespace

bool EndsInSeparator(const char* path) { return path[0] != '\0' && *LastLevel(path) == '\0'; }

bool ResolvePath(const char* path, char* out) {
  std::size_t used = 0;
  out[0] = '\0';
  const std::size_t root = RootLength(path);
  if (!Append(out, PATH_BYTES, &used, path, root)) return false;
  // Where each level kept so far begins (at its separator), so ".." drops
  // exactly one level without scanning back over trail bytes.
  std::size_t starts[PATH_BYTES];
  std::size_t depth = 0;
  const char* p = path + root;
  bool trailing = false;
  for (;;) {
    const char* end = LevelEnd(p);
    const std::size_t length = static_cast<std::size_t>(end - p);
    if (length == 0 || (length == 1 && p[0] == '.')) {
      // a doubled separator, or a level naming the folder it stands in
    } else if (length == 2 && p[0] == '.' && p[1] == '.') {
      if (depth > 0) used = starts[--depth];
      out[used] = '\0';
    } else {
      starts[depth++] = used;
      const char separator = FolderSeparator();
      if (!Append(out, PATH_BYTES, &used, &separator, 1) ||
          !Append(out, PATH_BYTES, &used, p, length)) {
        return false;
      }
    }
    if (*end == '\0') {
      trailing = length == 0;  // the path ends in a separator
      break;
    }
    p = end + 1;
  }
  if (trailing || depth == 0) {
    const char separator = FolderSeparator();
    if (!Append(out, PATH_BYTES, &used, &separator, 1)) return false;
  }
  return true;
}

bool ResolveInside(const char* entry_name, const char* folder, char* relative) {
  char resolved[PATH_BYTES];
  if (!ResolvePath(entry_name, resolved)) return false;
  const std::size_t length = std::strlen(folder);
  if (std::strncmp(resolved, folder, length) != 0) return false;
  std::size_t rest = std::strlen(resolved + length);
  if (EndsInSeparator(resolved + length)) --rest;
  if (rest == 0) return false;
  std::memcpy(relative, resolved + length, rest);
  relative[rest] = '\0';
  return true;
}
