#include "group/group.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/console.h"
#include "archive/paths.h"
#include "archive/directory.h"
#include "archive/format.h"
#include "archive/run_state.h"
#include "archive/walk.h"
#include "io/abandon.h"
#include "io/transfer.h"

namespace {

// data_offset and data_size are 32 bits wide: nothing may begin or be this large.
constexpr std::uint64_t FOUR_GIB = 0x100000000ULL;

void GroupAction(void* context, const char* entry_name, bool fits, std::uint8_t* entry) {
  GroupRun& run = *static_cast<GroupRun*>(context);
  // Names that cannot be used, or that lead out of the folder, are never opened.
  char relative[PATH_BYTES];
  if (!fits || !ResolveInside(entry_name, run.output.path, relative)) return;
  GroupEntry(run, entry_name, relative, entry);
}

// Opens the entry file for reading below the output folder, held since
// before the archive was taken. A folder removed meanwhile is said once and
// looked into no more; the entries grouped so far are kept.
OpenResult OpenEntryFile(OutputFolder& output, const char* relative, FileRef* file) {
  if (!HoldOutputFolder(output, false)) return OPEN_MISSING;
  const OpenResult result = OpenIn(output.held, relative, OPEN_SHARED_READ, file);
  if (result == OPEN_MISSING && LoseRemovedFolder(output)) {
    PrintPathLine("Can't open folder ", output.path);
  }
  return result;
}

[[noreturn]] void FailUpdate() {
  PrintPathLine("Can't update file ", arc_path);
  AbandonRun();
}

// The directory as the archive held it when the run took it: written back
// again when the new one cannot be written whole.
std::uint8_t* old_image = nullptr;

// True when the archive still begins with the directory that was loaded:
// another run may have grouped it between the load and the exclusive open.
// The bytes read stay in old_image.
bool DirectoryUnchanged(std::uint32_t dir_size) {
  std::free(old_image);
  old_image = static_cast<std::uint8_t*>(std::malloc(dir_size));
  return old_image != nullptr && ReadBytes(update_handle, old_image, dir_size) == dir_size &&
         std::memcmp(old_image, DirImage, dir_size) == 0;
}

// Writes the old directory back over a new one that did not reach the disk
// whole, flushes it, and ends the run. A write that comes back short goes on
// from where it stopped; when a call fails, what the disk holds is left as it
// is: the run has no third way to write it.
[[noreturn]] void RestoreDirectory(std::uint32_t dir_size) {
  if (Seek(update_handle, 0, MOVE_BEGIN) == 0 &&
      WriteBytes(update_handle, old_image, dir_size) == dir_size) {
    FlushFile(update_handle);
  }
  LetEndingSignalsIn();
  FailUpdate();
}

// Writes the new directory over the old one in a single call, so no run leaves
// one part new and one part old, and flushes it. When the write fails or comes
// up short, or the flush fails (the new directory may then be in the file but
// not on the disk), the old directory is put back. A Ctrl-C, or another
// signal to end the run, that arrives meanwhile waits until that is over: the
// OS would otherwise end the write between two pages.
void WriteDirectory(std::uint32_t dir_size) {
  if (Seek(update_handle, 0, MOVE_BEGIN) != 0) FailUpdate();
  // The lines printed so far go out first: a signal that waited ends the run
  // without flushing them, though the entries they name are then grouped.
  std::fflush(stdout);
  HoldOffEndingSignals();
  if (WriteOnce(update_handle, DirImage, dir_size) != dir_size || !FlushFile(update_handle)) {
    RestoreDirectory(dir_size);
  }
  LetEndingSignalsIn();
}

}  // namespace

void GroupEntries(GroupRun& run) {
  WalkEntries(run.output.path, GroupAction, &run);
  ReleaseOutputFolder(run.output);
}

int GroupArchive() {
  if (!LoadDirectory()) return 0;
  CloseFile(dir_handle);
  dir_handle = FileRef{};
  const std::uint32_t dir_size = DirSize();
  GroupRun run;
  run.output.path = extract_dir;
  // A folder that cannot be looked into (a typo, a file, one held elsewhere)
  // would drop every edit in it without a word: it is named, and the archive
  // is not even opened for update, so not a byte of it, nor its time, changes.
  if (!HoldOutputFolder(run.output, false)) {
    PrintPathLine("Can't open folder ", extract_dir);
    std::free(DirImage);
    DirImage = nullptr;
    return 1;
  }
  if (!OpenPath(arc_path, OPEN_EXCLUSIVE_UPDATE, &update_handle) ||
      !DirectoryUnchanged(dir_size) || (run.old_end = Seek(update_handle, 0, MOVE_END)) < 0) {
    ReleaseOutputFolder(run.output);
    PrintPathLine("Can't update file ", arc_path);
    return 0;
  }
  GroupEntries(run);

  // Every new block reaches the disk before the directory that points at it.
  if (!FlushFile(update_handle)) FailUpdate();
  WriteDirectory(dir_size);
  CloseFile(update_handle);
  update_handle = FileRef{};
  std::free(DirImage);
  DirImage = nullptr;
  std::free(old_image);
  old_image = nullptr;
  return 1;
}

void GroupEntry(GroupRun& run, const char* entry_name, const char* relative, std::uint8_t* entry) {
  FileRef file;
  switch (OpenEntryFile(run.output, relative, &file)) {
    case OPEN_DONE: break;
    // No file can be there by that name: nothing to say.
    case OPEN_MISSING:
    case OPEN_BAD_NAME: return;
    // Something is there that group cannot take: an edit must not go unnoticed.
    case OPEN_HELD:
    case OPEN_REFUSED: PrintPathLine("Can't group file ", entry_name); return;
  }
  const std::uint32_t old_offset = EntryDataOffset(entry);
  const std::int64_t position = Seek(update_handle, 0, MOVE_CURRENT);
  std::uint64_t size = 0;
  if (!FileLength(file, &size) || size >= FOUR_GIB || position < 0 ||
      static_cast<std::uint64_t>(position) >= FOUR_GIB) {
    PrintPathLine("Can't group file ", entry_name);
    CloseFile(file);
    return;
  }
  // Bytes the archive did not hold before the run (an old block at or near
  // its old end) stay zeros: blocks this run appended are no part of it.
  std::uint8_t header[BLOCK_HEADER_SIZE] = {};
  if (old_offset < run.old_end) {
    const std::int64_t left = run.old_end - old_offset;
    const std::uint32_t held = static_cast<std::uint32_t>(left < BLOCK_HEADER_SIZE ? left : BLOCK_HEADER_SIZE);
    // Bytes that are there but cannot be read must not become zeros in a new
    // block reported as grouped: that is a failed read, as in Copy.
    if (Seek(update_handle, old_offset, MOVE_BEGIN) != old_offset ||
        ReadBytes(update_handle, header, held) != held) {
      FailRead();
    }
  }
  WriteU32(header + DATA_SIZE_AT, static_cast<std::uint32_t>(size));
  WriteU32(header + DATA_SIZE_2_AT, static_cast<std::uint32_t>(size));
  if (Seek(update_handle, position, MOVE_BEGIN) != position ||
      WriteBytes(update_handle, header, BLOCK_HEADER_SIZE) != BLOCK_HEADER_SIZE) {
    FailWrite();
  }
  Copy(file, update_handle, static_cast<std::int64_t>(size));
  SetEntryDataOffset(entry, static_cast<std::uint32_t>(position));
  CloseFile(file);
  PrintPathLine("", entry_name);
}
