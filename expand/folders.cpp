#include "expand/folders.h"

#include <cstring>

#include "archive/paths.h"

namespace {

// Longest folder part the walk takes, in characters.
constexpr std::size_t FOLDER_PART_MAX = 255;

// Length of the folder part of `rest` (the path behind its root): up to and
// including the last separator, cut to FOLDER_PART_MAX characters without
// splitting a double-byte character.
std::size_t FolderPartLength(const char* rest) {
  std::size_t length = 0;
  for (const char* p = rest; *p != '\0'; p = NextCharacter(p)) {
    if (IsPathSeparator(*p)) length = static_cast<std::size_t>(p - rest) + 1;
  }
  if (length <= FOLDER_PART_MAX) return length;
  std::size_t cut = 0;
  for (const char* p = rest; ;) {
    const std::size_t step = static_cast<std::size_t>(NextCharacter(p) - p);
    if (cut + step > FOLDER_PART_MAX) return cut;
    cut += step;
    p += step;
  }
}

}  // namespace

void EnsureFolders(OutputFolder& output, const char* path) {
  const std::size_t root = RootLength(path);
  const char* end = path + root + FolderPartLength(path + root);
  const std::size_t base = std::strlen(output.path);
  if (end <= path + base) return;  // the file lies in the output folder itself
  if (!HoldOutputFolder(output, true)) return;

  // The levels made so far, resolved, relative to the output folder; where
  // each one starts, so a ".." drops exactly one.
  char parent[PATH_BYTES] = "";
  std::size_t used = 0;
  std::size_t starts[PATH_BYTES];
  std::size_t depth = 0;
  // Only the folder separator ends a level here: a level holding another
  // separator goes to the layer whole, which refuses to make it.
  const char* start = path + base;
  for (const char* p = start; p < end; p = NextCharacter(p)) {
    if (*p != FolderSeparator()) continue;
    const std::size_t length = static_cast<std::size_t>(p - start);
    char level[PATH_BYTES];
    std::memcpy(level, start, length);
    level[length] = '\0';
    start = p + 1;
    if (length == 0 || std::strcmp(level, ".") == 0) continue;
    if (std::strcmp(level, "..") == 0) {
      // Climbing out of the output folder: nothing is made outside it.
      if (depth == 0) return;
      used = starts[--depth];
      parent[used] = '\0';
      continue;
    }
    MakeLevel(output.held, parent, level);
    starts[depth++] = used;
    if (used > 0) parent[used++] = FolderSeparator();
    std::memcpy(parent + used, level, length + 1);
    used += length;
  }
}
