#include "expand/folders.h"

#include <cstring>

void EnsureFolders(EntryFolder& output, const char* relative) {
  const char* file = LastLevel(relative);
  if (file == relative) return;  // the file lies in the output folder itself
  if (!HoldEntryFolder(output, true)) return;
  // The name was resolved before it was judged: it holds no empty, "." or ".."
  // level, so every level made here is a folder the file lies in.
  char parent[PATH_BYTES] = "";
  for (const char* p = relative; p < file;) {
    const char* end = LevelEnd(p);
    char level[PATH_BYTES];
    const std::size_t length = static_cast<std::size_t>(end - p);
    std::memcpy(level, p, length);
    level[length] = '\0';
    MakeLevel(output.handle, parent, level);
    const std::size_t parent_length = static_cast<std::size_t>(end - relative);
    std::memcpy(parent, relative, parent_length);
    parent[parent_length] = '\0';
    p = end + 1;
  }
}
