#include "folder/entry_folder.h"

#include <cstring>

#include "folder/paths.h"

namespace {

// Makes every level of the folder's path from its root down, each by its
// path: these are the user's own folders, above anything an archive names.
void MakeLevelsOf(const char* path) {
  char prefix[PATH_BYTES];
  const std::size_t root = RootLength(path);
  if (path[root] == '\0') return;
  // The separator behind the root opens the first level and is passed over.
  for (const char* p = LevelEnd(path + root + 1); *p != '\0'; p = LevelEnd(p + 1)) {
    const std::size_t length = static_cast<std::size_t>(p - path);
    std::memcpy(prefix, path, length);
    prefix[length] = '\0';
    MakeFolderByPath(prefix);
  }
}

}  // namespace

bool HoldEntryFolder(EntryFolder& folder, const char* path, bool make, std::string* reason) {
  if (IsOpen(folder.handle)) return true;
  if (folder.lost) {
    if (reason != nullptr) *reason = FOLDER_LOST;
    return false;
  }
  if (OpenFolder(path, &folder.handle, reason)) return true;
  if (!make) return false;
  MakeLevelsOf(path);
  return OpenFolder(path, &folder.handle, reason);
}

bool LoseRemovedFolder(EntryFolder& folder) {
  if (!IsOpen(folder.handle) || !FolderRemoved(folder.handle)) return false;
  ReleaseEntryFolder(folder);
  folder.lost = true;
  return true;
}

void ReleaseEntryFolder(EntryFolder& folder) {
  if (IsOpen(folder.handle)) CloseFolder(folder.handle);
  folder.handle = FolderRef{};
}
