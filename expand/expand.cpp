#include "expand/expand.h"

#include "archive/console.h"
#include "archive/format.h"
#include "archive/paths.h"
#include "archive/run_state.h"
#include "archive/walk.h"
#include "expand/folders.h"
#include "io/abandon.h"
#include "io/transfer.h"

namespace {

void ExpandAction(void* context, const char* entry_name, bool fits, std::uint8_t* entry) {
  OutputFolder& output = *static_cast<OutputFolder*>(context);
  // A name that is too long or that leads out of the folder gets no folder and
  // no file; one too long is shown by its first bytes only.
  if (!fits) {
    PrintPathLine("Can't create file ", entry_name, "...");
    return;
  }
  char relative[PATH_BYTES];
  if (!ResolveInside(entry_name, output.path, relative)) {
    PrintPathLine("Can't create file ", entry_name);
    return;
  }
  EnsureFolders(output, relative);
  ExpandEntry(output, entry_name, relative, entry);
}

// Creates the entry's output file below the held output folder. A folder
// removed during the run is made again from its path once, with the levels
// of this entry, as a walk from the root would have made it.
bool CreateOutput(OutputFolder& output, const char* relative, FileRef* file) {
  if (!HoldOutputFolder(output, true)) return false;
  OpenResult result = OpenIn(output.held, relative, OPEN_EXCLUSIVE_CREATE, file);
  if (result == OPEN_MISSING && ReopenRemovedFolder(output, true)) {
    EnsureFolders(output, relative);
    result = OpenIn(output.held, relative, OPEN_EXCLUSIVE_CREATE, file);
  }
  return result == OPEN_DONE;
}

}  // namespace

void ExpandArchive() { ExpandEntries(extract_dir); }

void ExpandEntries(const char* base) {
  OutputFolder output;
  output.path = base;
  WalkEntries(base, ExpandAction, &output);
  ReleaseOutputFolder(output);
}

void ExpandEntry(OutputFolder& output, const char* entry_name, const char* relative,
                 const std::uint8_t* entry) {
  Seek(dir_handle, EntryDataOffset(entry), MOVE_BEGIN);
  std::uint8_t header[BLOCK_HEADER_SIZE];
  // Without a whole header there is no size to trust: nothing is created.
  if (ReadBytes(dir_handle, header, BLOCK_HEADER_SIZE) != BLOCK_HEADER_SIZE) {
    PrintPathLine("Can't read block of ", entry_name);
    return;
  }
  FileRef file;
  if (!CreateOutput(output, relative, &file)) {
    PrintPathLine("Can't create file ", entry_name);
    return;
  }
  // An existing file is written over in place: whatever way the copy ends, the
  // file is cut behind the bytes it got, so no old byte is left past them.
  try {
    Copy(dir_handle, file, ReadU32(header + DATA_SIZE_AT));
  } catch (const RunAbandoned&) {
    EndFile(file);
    throw;
  }
  // A cut that fails leaves old bytes behind the new ones, and a close that
  // fails may be a write that never reached the disk: either way the file does
  // not hold exactly its bytes, and is reported as a failed write, never as done.
  if (!EndFile(file)) FailWrite();
  if (!CloseFile(file)) FailWrite();
  PrintPathLine("", entry_name);
}
