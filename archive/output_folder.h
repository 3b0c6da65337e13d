// The folder a run's entry files lie in: found by its path once, then held,
// so that every entry file is opened below it and never by a path that a
// link put in the folder's place could lead elsewhere.
#pragma once

#include "platform/platform.h"

struct OutputFolder {
  const char* path = nullptr;  ///< absolute, resolved, ending in a separator
  FolderRef held;              ///< open once found (or made)
  bool reopened = false;       ///< a removed folder is opened again by its path once
  bool lost = false;           ///< removed, and not there again: nothing more is opened
};

/// Holds the folder, opening it by its path the first time; with `make` the
/// levels of its path are made first where it cannot be opened. False when
/// it is still not there.
bool HoldOutputFolder(OutputFolder& folder, bool make);

/// When the held folder has been removed from the disk and this run has not
/// opened it again yet, lets it go and holds whatever its path names now.
/// True when it did: the caller tries once more what failed.
bool ReopenRemovedFolder(OutputFolder& folder, bool make);

/// Lets the folder go.
void ReleaseOutputFolder(OutputFolder& folder);
