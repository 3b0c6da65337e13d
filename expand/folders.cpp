#include "expand/folders.h"

#include <cstring>

bool EnsureFolders(EntryFolder& output, const char* path, const char* relative,
                   std::string* reason) {
  // Also for a file that lies in the output folder itself: the folder is there
  // before the entry's block is read, whatever becomes of the entry.
  if (!HoldEntryFolder(output, path, true, reason)) return false;
  // The name was resolved before it was judged: it holds no empty, "." or ".."
  // level, so every level made here is a folder the file lies in. Each is made
  // from the one just held, so a file n levels down costs n opens, not n².
  const char* file = LastLevel(relative);
  FolderRef inside = output.handle;
  bool made = true;
  for (const char* p = relative; p < file;) {
    const char* end = LevelEnd(p);
    char level[PATH_BYTES];
    const std::size_t length = static_cast<std::size_t>(end - p);
    std::memcpy(level, p, length);
    level[length] = '\0';
    FolderRef next;
    made = MakeLevel(inside, level, &next, reason);
    if (inside.value != output.handle.value) CloseFolder(inside);
    if (!made) break;
    inside = next;
    p = end + 1;
  }
  if (made && inside.value != output.handle.value) CloseFolder(inside);
  return made;
}
