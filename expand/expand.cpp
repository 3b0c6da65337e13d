#include "expand/expand.h"

#include "archive/console.h"
#include "archive/format.h"
#include "folder/paths.h"
#include "archive/walk.h"
#include "expand/folders.h"
#include "io/transfer.h"

namespace {

// Creates the entry's output file below the held output folder. A folder
// removed during the run is gone for the rest of it: nothing is made by its
// path again, so this entry and every later one are named as not created.
bool CreateOutput(RunState& run, const char* relative, FileRef* file, std::string* reason) {
  if (!HoldEntryFolder(run.folder, run.extract_dir, true, reason)) return false;
  const OpenResult result =
      OpenIn(run.folder.handle, relative, OPEN_EXCLUSIVE_WRITE, file, reason);
  if (result == OPEN_MISSING && LoseRemovedFolder(run.folder)) {
    *reason = FOLDER_LOST;
  }
  return result == OPEN_DONE;
}

// Prints the line of an entry that was not written, and why on standard error.
Outcome FailEntry(const char* line, const char* entry_name, const std::string& reason) {
  PrintPathLine(line, entry_name);
  PrintReason(entry_name, reason);
  return OUTCOME_DONE;
}

// Writes the entry's stored bytes to `entry_name`, which lies at `relative`
// below the output folder, replacing any file there, and prints the name; a
// failure to read the block or create the file is reported. `folders_failed`
// says why the folders on its way could not be made, when they could not.
Outcome ExpandEntry(RunState& run, const char* entry_name, const char* relative,
                    const std::uint8_t* entry, const std::string* folders_failed) {
  Seek(run.dir_handle, EntryDataOffset(entry), MOVE_BEGIN);
  std::uint8_t header[BLOCK_HEADER_SIZE];
  std::string reason;
  // Without a whole header there is no size to trust: nothing is created.
  if (ReadBytes(run.dir_handle, header, BLOCK_HEADER_SIZE, &reason) != BLOCK_HEADER_SIZE) {
    return FailEntry("Can't read block of ", entry_name, "its block header: " + reason);
  }
  if (folders_failed != nullptr) {
    const bool lost = LoseRemovedFolder(run.folder);
    return FailEntry("Can't create file ", entry_name,
                     lost ? FOLDER_LOST : *folders_failed);
  }
  FileRef file;
  if (!CreateOutput(run, relative, &file, &reason)) {
    return FailEntry("Can't create file ", entry_name, reason);
  }
  // An existing file is written over in place: whatever way the copy ends, the
  // file is cut behind the bytes it got, so no old byte is left past them.
  if (Copy(run.copy_buffer, run.dir_handle, file, ReadU32(header + DATA_SIZE_AT)) ==
      OUTCOME_ABANDONED) {
    EndFile(file);
    return OUTCOME_ABANDONED;
  }
  // A cut that fails leaves old bytes behind the new ones, and a close that
  // fails may be a write that never reached the disk: either way the file does
  // not hold exactly its bytes, and is reported as a failed write, never as done.
  if (!EndFile(file) || !CloseFile(file)) return FailWrite();
  PrintPathLine("", entry_name);
  return OUTCOME_DONE;
}

Outcome ExpandAction(RunState& run, const char* entry_name, bool fits, std::uint8_t* entry) {
  // A name that is too long or that leads out of the folder gets no folder and
  // no file; one too long is shown by its first bytes only.
  if (!fits) {
    PrintPathLine("Can't create file ", entry_name, "...");
    PrintReason(entry_name, "the name is longer than 259 bytes");
    return OUTCOME_DONE;
  }
  char relative[PATH_BYTES];
  if (!ResolveInside(entry_name, run.extract_dir, relative)) {
    return FailEntry("Can't create file ", entry_name,
                     "the name leads out of the folder, or names the folder itself");
  }
  // The folders come first, before the block is read, so that they are there
  // whatever becomes of the entry.
  std::string reason;
  const bool folders = EnsureFolders(run.folder, run.extract_dir, relative, &reason);
  return ExpandEntry(run, entry_name, relative, entry, folders ? nullptr : &reason);
}

}  // namespace

Outcome ExpandArchive(RunState& run) {
  const Outcome outcome = WalkEntries(run, ExpandAction);
  ReleaseEntryFolder(run.folder);
  return outcome;
}
