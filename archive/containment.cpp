/*
 * Resolves an entry name with the platform's FullPath and accepts it only when the folder's bytes
 * begin it and more bytes follow.
 */
#include "archive/containment.h"

#include <cstring>

#include "platform/platform.h"

bool LiesInside(const char* entry_name, const char* folder) {
  char resolved[PATH_BYTES];
  if (!FullPath(entry_name, resolved, sizeof resolved)) return false;
  const std::size_t length = std::strlen(folder);
  return std::strncmp(resolved, folder, length) == 0 && resolved[length] != '\0';
}
