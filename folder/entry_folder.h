// The folder a run's entry files lie in: expand's output and group's input.
// It is found by its path once, then held, so that every entry file is opened
// below it and never by a path that a link put in the folder's place could
// lead elsewhere.
#pragma once

#include <string>

#include "platform/platform.h"

// Its path is the run's extract_dir, handed in where it is looked up.
struct EntryFolder {
  FolderRef handle;   ///< held open once found (or made)
  bool lost = false;  ///< removed or shut while held: nothing more is opened or made
};

/// Holds the folder, opening it by `path` (absolute, resolved, ending in a
/// separator) the first time; with `make` the levels of its path are made
/// first where it cannot be opened. False when it is still not there, or was lost.
bool HoldEntryFolder(EntryFolder& folder, const char* path, bool make,
                     std::string* reason = nullptr);

/// Why nothing more is opened below a folder that was lost.
constexpr const char* FOLDER_LOST = "the folder was removed, or can no longer be searched";

/// After an open below the held folder found nothing: when the folder itself
/// has been removed, or its search permission taken away, lets it go for the rest of the run and says true. Its
/// path is never looked up again, since whatever stands there now (a link to
/// another folder, say) is not the folder this run was given.
bool LoseRemovedFolder(EntryFolder& folder);

/// Lets the folder go.
void ReleaseEntryFolder(EntryFolder& folder);
