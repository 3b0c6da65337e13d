// What one run holds, in one record: the command line makes it and hands it
// to the operation, which hands it down to the walk, the entry actions and
// each copy. The core keeps nothing of a run anywhere else. Below it, the OS
// layers keep what belongs to their open files at file scope: on POSIX each
// descriptor's position and write-back state, the one read-ahead block, and
// the signal mask saved during a hold; on Windows the ntdll entry points and
// what the system showed of its reparse handling, the console-event hold, and
// under Wine a count of files refused in a row.
#pragma once

#include <cstdint>

#include "folder/entry_folder.h"
#include "platform/platform.h"

struct RunState {
  /// Absolute path of the archive.
  char arc_path[PATH_BYTES] = {};
  /// Absolute path of the folder, always ending in FolderSeparator().
  char extract_dir[PATH_BYTES] = {};
  /// The archive opened for shared reading by LoadDirectory.
  FileRef dir_handle;
  /// The archive opened for exclusive update by the group operation.
  FileRef update_handle;
  /// The archive's first dir_size bytes, read whole by LoadDirectory; null
  /// until then.
  std::uint8_t* DirImage = nullptr;
  /// Group: the directory as the archive held it when the run took it,
  /// written back when the new one cannot be written whole.
  std::uint8_t* old_image = nullptr;
  /// Group: the archive's length when the run took it.
  std::int64_t old_end = 0;
  /// The one transfer buffer of COPY_CHUNK bytes every copy goes through.
  std::uint8_t* copy_buffer = nullptr;
  /// The folder at extract_dir, held: expand's output and group's input.
  EntryFolder folder;

  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  /// Lets go of whatever the run still holds, on every way out.
  ~RunState();
};
