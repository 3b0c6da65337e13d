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
bool CreateOutput(EntryFolder& output, const char* relative, FileRef* file) {
  if (!HoldEntryFolder(output, true)) return false;
  const OpenResult result = OpenIn(output.handle, relative, OPEN_EXCLUSIVE_CREATE, file);
  if (result == OPEN_MISSING) LoseRemovedFolder(output);
  return result == OPEN_DONE;
}

// Writes the entry's stored bytes to `entry_name`, which lies at `relative`
// below the output folder, replacing any file there, and prints the name; a
// failure to read the block or create the file is reported.
Outcome ExpandEntry(RunState& run, const char* entry_name, const char* relative,
                    const std::uint8_t* entry) {
  Seek(run.dir_handle, EntryDataOffset(entry), MOVE_BEGIN);
  std::uint8_t header[BLOCK_HEADER_SIZE];
  // Without a whole header there is no size to trust: nothing is created.
  if (ReadBytes(run.dir_handle, header, BLOCK_HEADER_SIZE) != BLOCK_HEADER_SIZE) {
    PrintPathLine("Can't read block of ", entry_name);
    return OUTCOME_DONE;
  }
  FileRef file;
  if (!CreateOutput(run.folder, relative, &file)) {
    PrintPathLine("Can't create file ", entry_name);
    return OUTCOME_DONE;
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
    return OUTCOME_DONE;
  }
  char relative[PATH_BYTES];
  if (!ResolveInside(entry_name, run.folder.path, relative)) {
    PrintPathLine("Can't create file ", entry_name);
    return OUTCOME_DONE;
  }
  EnsureFolders(run.folder, relative);
  return ExpandEntry(run, entry_name, relative, entry);
}

}  // namespace

Outcome ExpandArchive(RunState& run) {
  run.folder.path = run.extract_dir;
  const Outcome outcome = WalkEntries(run, run.extract_dir, ExpandAction);
  ReleaseEntryFolder(run.folder);
  return outcome;
}
