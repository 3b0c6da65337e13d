#include "expand/expand.h"

#include <cstdio>
#include <cstring>

#include "archive/containment.h"
#include "archive/format.h"
#include "archive/run_state.h"
#include "archive/walk.h"
#include "expand/folders.h"
#include "io/transfer.h"

namespace {

void ExpandAction(const char* entry_name, bool fits, std::uint8_t* entry) {
  // A name that is too long or that leads out of the folder gets no folder and no file.
  if (!fits || !LiesInside(entry_name, extract_dir)) {
    std::printf("Can't create file %s\n", entry_name);
    return;
  }
  EnsureFolders(entry_name, std::strlen(extract_dir));
  ExpandEntry(entry_name, entry);
}

}  // namespace

void ExpandArchive() { ExpandEntries(extract_dir); }

void ExpandEntries(const char* base) { WalkEntries(base, ExpandAction); }

void ExpandEntry(const char* entry_name, const std::uint8_t* entry) {
  Seek(dir_handle, EntryDataOffset(entry), MOVE_BEGIN);
  std::uint8_t header[BLOCK_HEADER_SIZE];
  // Without a whole header there is no size to trust: nothing is created.
  if (ReadBytes(dir_handle, header, BLOCK_HEADER_SIZE) != BLOCK_HEADER_SIZE) {
    std::printf("Can't read block of %s\n", entry_name);
    return;
  }
  FileRef output;
  if (!OpenConfined(entry_name, std::strlen(extract_dir), OPEN_EXCLUSIVE_CREATE, &output)) {
    std::printf("Can't create file %s\n", entry_name);
    return;
  }
  Copy(dir_handle, output, ReadU32(header + DATA_SIZE_AT));
  CloseFile(output);
  std::printf("%s\n", entry_name);
}
