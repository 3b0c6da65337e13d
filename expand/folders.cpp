#include "expand/folders.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// Longest folder part the walk takes, in characters.
constexpr std::size_t FOLDER_PART_MAX = 255;

}  // namespace

void EnsureFolders(const char* path, std::size_t trusted, bool below_trusted) {
  const std::size_t root = RootLength(path);
  char drive[PATH_BYTES];
  std::memcpy(drive, path, root);
  drive[root] = '\0';

  // The folder part ends at the last separator; the trail byte of a
  // double-byte character is never taken for one.
  const char* rest = path + root;
  std::size_t folder_length = 0;
  for (std::size_t i = 0; rest[i] != '\0'; ++i) {
    if (IsLeadByte(static_cast<unsigned char>(rest[i]))) {
      if (rest[i + 1] == '\0') break;
      ++i;
    } else if (IsPathSeparator(rest[i])) {
      folder_length = i + 1;
    }
  }
  if (folder_length > FOLDER_PART_MAX) {
    std::size_t cut = 0;
    for (std::size_t i = 0; i < FOLDER_PART_MAX;) {
      std::size_t step = IsLeadByte(static_cast<unsigned char>(rest[i])) ? 2 : 1;
      if (i + step > FOLDER_PART_MAX) break;
      i += step;
      cut = i;
    }
    folder_length = cut;
  }
  char folder[FOLDER_PART_MAX + 1];
  std::memcpy(folder, rest, folder_length);
  folder[folder_length] = '\0';
  std::size_t skip = 0;
  if (below_trusted && trusted > root + 1 && trusted - root <= folder_length &&
      folder[trusted - root - 1] == FolderSeparator()) {
    skip = trusted - root;
  }
  WalkFolders(drive, folder, trusted, skip);
}

void WalkFolders(const char* drive, const char* folder, std::size_t trusted, std::size_t skip) {
  if (folder[0] == '\0') return;
  char built[PATH_BYTES + FOLDER_PART_MAX + 2];
  std::size_t built_length = std::strlen(drive);
  std::memcpy(built, drive, built_length);
  char level[FOLDER_PART_MAX + 1];

  // The first character is the separator at the root and is not looked at.
  const char* start = folder + 1;
  if (skip > 1) {
    // Resumed: the path built so far is the known levels, without their last separator.
    std::memcpy(built + built_length, folder, skip - 1);
    built_length += skip - 1;
    start = folder + skip;
  }
  for (const char* p = start; *p != '\0'; ++p) {
    if (IsLeadByte(static_cast<unsigned char>(*p))) {
      if (p[1] == '\0') break;
      ++p;
      continue;
    }
    if (*p != FolderSeparator()) continue;
    built[built_length++] = FolderSeparator();
    built[built_length] = '\0';
    // A parent that cannot be entered ends the walk: creating the level by its
    // bare name would put it in whatever folder happens to be current.
    if (!ChangeFolder(built, trusted)) return;
    const std::size_t level_length = static_cast<std::size_t>(p - start);
    std::memcpy(level, start, level_length);
    level[level_length] = '\0';
    MakeFolder(level);
    std::memcpy(built + built_length, level, level_length);
    built_length += level_length;
    start = p + 1;
  }
}
