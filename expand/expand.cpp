#include "expand/expand.h"

#include <cstring>

#include "archive/console.h"
#include "archive/containment.h"
#include "archive/format.h"
#include "archive/run_state.h"
#include "archive/walk.h"
#include "expand/folders.h"
#include "io/abandon.h"
#include "io/transfer.h"

namespace {

// Set once a file has been created inside extract_dir: from then on the levels
// of extract_dir's own path are known to exist and the layer holds the folder
// open, so the walk starts below it instead of at the root.
bool output_folder_made = false;

void ExpandAction(const char* entry_name, bool fits, std::uint8_t* entry) {
  // A name that is too long or that leads out of the folder gets no folder and
  // no file; one too long is shown by its first bytes only.
  if (!fits) {
    PrintPathLine("Can't create file ", entry_name, "...");
    return;
  }
  if (!LiesInside(entry_name, extract_dir)) {
    PrintPathLine("Can't create file ", entry_name);
    return;
  }
  EnsureFolders(entry_name, std::strlen(extract_dir), output_folder_made);
  ExpandEntry(entry_name, entry);
}

// Creates the entry's output file. When the walk was shortened and the create
// fails, the whole walk runs again once: a level removed during the run is made
// again, exactly as a full walk would have.
bool CreateOutput(const char* entry_name, FileRef* output) {
  const std::size_t trusted = std::strlen(extract_dir);
  if (!OpenConfined(entry_name, trusted, OPEN_EXCLUSIVE_CREATE, output)) {
    if (!output_folder_made) return false;
    EnsureFolders(entry_name, trusted, false);
    if (!OpenConfined(entry_name, trusted, OPEN_EXCLUSIVE_CREATE, output)) return false;
  }
  output_folder_made = true;
  return true;
}

}  // namespace

void ExpandArchive() { ExpandEntries(extract_dir); }

void ExpandEntries(const char* base) {
  output_folder_made = false;
  WalkEntries(base, ExpandAction);
}

void ExpandEntry(const char* entry_name, const std::uint8_t* entry) {
  Seek(dir_handle, EntryDataOffset(entry), MOVE_BEGIN);
  std::uint8_t header[BLOCK_HEADER_SIZE];
  // Without a whole header there is no size to trust: nothing is created.
  if (ReadBytes(dir_handle, header, BLOCK_HEADER_SIZE) != BLOCK_HEADER_SIZE) {
    PrintPathLine("Can't read block of ", entry_name);
    return;
  }
  FileRef output;
  if (!CreateOutput(entry_name, &output)) {
    PrintPathLine("Can't create file ", entry_name);
    return;
  }
  // An existing file is written over in place: whatever way the copy ends, the
  // file is cut behind the bytes it got, so no old byte is left past them.
  try {
    Copy(dir_handle, output, ReadU32(header + DATA_SIZE_AT));
  } catch (const RunAbandoned&) {
    EndFile(output);
    throw;
  }
  EndFile(output);
  CloseFile(output);
  PrintPathLine("", entry_name);
}
