#include "group/group.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/console.h"
#include "folder/paths.h"
#include "archive/directory.h"
#include "archive/format.h"
#include "archive/walk.h"
#include "io/transfer.h"

namespace {

// data_offset and data_size are 32 bits wide: nothing may begin or be this large.
constexpr std::uint64_t FOUR_GIB = 0x100000000ULL;

// Opens the entry file for reading below the output folder, held since
// before the archive was taken. A folder removed meanwhile is said once and
// looked into no more; the entries grouped so far are kept.
OpenResult OpenEntryFile(RunState& run, const char* relative, FileRef* file,
                         std::string* reason) {
  if (!HoldEntryFolder(run.folder, run.extract_dir, false)) return OPEN_MISSING;
  const OpenResult result = OpenIn(run.folder.handle, relative, OPEN_SHARED_READ, file, reason);
  if (result == OPEN_MISSING && LoseRemovedFolder(run.folder)) {
    PrintPathLine("Can't open folder ", run.extract_dir);
    PrintReason(run.extract_dir, FOLDER_LOST);
  }
  return result;
}

// Names an entry file that is there but cannot be taken, and says why.
Outcome FailGroup(const char* entry_name, const std::string& reason) {
  PrintPathLine("Can't group file ", entry_name);
  PrintReason(entry_name, reason);
  return OUTCOME_DONE;
}

Outcome FailUpdate(const RunState& run, const std::string& reason) {
  PrintPathLine("Can't update file ", run.arc_path);
  PrintReason(run.arc_path, reason);
  return OUTCOME_ABANDONED;
}

// Reads the directory as the archive, now held for update, begins with into
// the run's old_image, which is written back should the new directory not
// reach the disk whole. True when it is the directory that was loaded:
// another run may have grouped the archive between the load and the open.
bool KeepOldDirectory(RunState& run, std::uint32_t dir_size) {
  run.old_image = static_cast<std::uint8_t*>(std::malloc(dir_size));
  return run.old_image != nullptr &&
         ReadBytes(run.update_handle, run.old_image, dir_size) == dir_size &&
         std::memcmp(run.old_image, run.DirImage, dir_size) == 0;
}

// Writes `count` bytes of `image` at the position in as many calls as the OS
// needs: Linux writes at most 0x7ffff000 bytes in one, less than a directory
// may be. The number written, short only when a call failed.
std::uint32_t WriteImage(FileRef file, const std::uint8_t* image, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t put = WriteSome(file, image + done, count - done);
    if (put == 0) break;
    done += put;
  }
  return done;
}

// Writes the old directory back over a new one that did not reach the disk
// whole, flushes it, and ends the run saying which of the three the disk then
// holds. When a call fails, what the disk holds is left as it is: the run has
// no third way to write it.
Outcome RestoreDirectory(const RunState& run, std::uint32_t dir_size, const std::string& reason) {
  const char* restored = "; the old directory was written back and flushed";
  if (Seek(run.update_handle, 0, MOVE_BEGIN) != 0 ||
      WriteImage(run.update_handle, run.old_image, dir_size) != dir_size) {
    restored =
        "; the old directory could not be written back: the directory may be part old, part "
        "new, and grouping the same folder again completes it";
  } else if (!FlushFile(run.update_handle)) {
    restored = "; the old directory was written back, but could not be flushed to disk";
  }
  const Outcome outcome = FailUpdate(run, reason + restored);
  // What went wrong is said before a signal that waited ends the run.
  std::fflush(stdout);
  std::fflush(stderr);
  LetEndingSignalsIn();
  return outcome;
}

// Writes the new directory over the old one and flushes it. When the write
// fails, or the flush does (the new directory may then be in the file but not
// on the disk), the old directory is put back. A Ctrl-C, or another signal to
// end the run, that arrives meanwhile waits until that is over: the OS would
// otherwise end the write between two pages, or between two of its calls.
Outcome WriteDirectory(const RunState& run, std::uint32_t dir_size) {
  if (Seek(run.update_handle, 0, MOVE_BEGIN) != 0) {
    return FailUpdate(run, "the directory's place cannot be reached");
  }
  // The lines printed so far go out first: a signal that waited ends the run
  // without flushing them, though the entries they name are then grouped.
  std::fflush(stdout);
  HoldOffEndingSignals();
  if (WriteImage(run.update_handle, run.DirImage, dir_size) != dir_size) {
    return RestoreDirectory(run, dir_size, "the new directory could not be written whole");
  }
  if (!FlushFile(run.update_handle)) {
    return RestoreDirectory(run, dir_size, "the new directory could not be flushed to disk");
  }
  LetEndingSignalsIn();
  return OUTCOME_DONE;
}

// Appends the entry file, which lies at `relative` below the output folder,
// as a new block at the archive's end and points the entry at it. A missing
// file is passed over silently; one that is there but cannot be taken is named.
Outcome GroupEntry(RunState& run, const char* entry_name, const char* relative,
                   std::uint8_t* entry) {
  FileRef file;
  std::string reason;
  switch (OpenEntryFile(run, relative, &file, &reason)) {
    case OPEN_DONE: break;
    // No file can be there by that name: nothing to say.
    case OPEN_MISSING:
    case OPEN_BAD_NAME: return OUTCOME_DONE;
    // Something is there that group cannot take: an edit must not go unnoticed.
    case OPEN_HELD:
    case OPEN_REFUSED: return FailGroup(entry_name, reason);
  }
  // From here on a reason is set only by a check below that refuses the file.
  reason.clear();
  const std::uint32_t old_offset = EntryDataOffset(entry);
  const std::int64_t position = Seek(run.update_handle, 0, MOVE_CURRENT);
  std::uint64_t size = 0;
  if (!FileLength(file, &size)) {
    reason = "its length cannot be read";
  } else if (size >= FOUR_GIB) {
    reason = "4 GiB or longer: a block's size field cannot hold it";
  } else if (position < 0 || static_cast<std::uint64_t>(position) >= FOUR_GIB) {
    reason = "the archive has reached 4 GiB: no block can begin past that";
  }
  if (!reason.empty()) {
    CloseFile(file);
    return FailGroup(entry_name, reason);
  }
  // Bytes the archive did not hold before the run (an old block at or near
  // its old end) stay zeros: blocks this run appended are no part of it.
  std::uint8_t header[BLOCK_HEADER_SIZE] = {};
  if (old_offset < run.old_end) {
    const std::int64_t left = run.old_end - old_offset;
    const std::uint32_t there =
        static_cast<std::uint32_t>(left < BLOCK_HEADER_SIZE ? left : BLOCK_HEADER_SIZE);
    // Bytes that are there but cannot be read must not become zeros in a new
    // block reported as grouped: that is a failed read, as in Copy.
    if (Seek(run.update_handle, old_offset, MOVE_BEGIN) != old_offset ||
        ReadBytes(run.update_handle, header, there) != there) {
      return FailRead();
    }
  }
  WriteU32(header + DATA_SIZE_AT, static_cast<std::uint32_t>(size));
  WriteU32(header + DATA_SIZE_2_AT, static_cast<std::uint32_t>(size));
  if (Seek(run.update_handle, position, MOVE_BEGIN) != position ||
      WriteBytes(run.update_handle, header, BLOCK_HEADER_SIZE) != BLOCK_HEADER_SIZE) {
    return FailWrite();
  }
  if (Copy(run.copy_buffer, file, run.update_handle, static_cast<std::int64_t>(size)) ==
      OUTCOME_ABANDONED) {
    return OUTCOME_ABANDONED;
  }
  SetEntryDataOffset(entry, static_cast<std::uint32_t>(position));
  CloseFile(file);
  PrintPathLine("", entry_name);
  return OUTCOME_DONE;
}

Outcome GroupAction(RunState& run, const char* entry_name, bool fits, std::uint8_t* entry) {
  // Names that cannot be used, or that lead out of the folder, are never opened.
  char relative[PATH_BYTES];
  if (!fits || !ResolveInside(entry_name, run.extract_dir, relative)) return OUTCOME_DONE;
  return GroupEntry(run, entry_name, relative, entry);
}

}  // namespace

Outcome GroupArchive(RunState& run) {
  if (!LoadDirectory(run)) return OUTCOME_REFUSED;
  CloseFile(run.dir_handle);
  run.dir_handle = FileRef{};
  const std::uint32_t dir_size = DirSize(run.DirImage);
  // A folder that cannot be looked into (a typo, a file, one held elsewhere)
  // would drop every edit in it without a word: it is named, and the archive
  // is not even opened for update, so not a byte of it, nor its time, changes.
  std::string reason;
  if (!HoldEntryFolder(run.folder, run.extract_dir, false, &reason)) {
    PrintPathLine("Can't open folder ", run.extract_dir);
    PrintReason(run.extract_dir, reason);
    return OUTCOME_DONE;
  }
  if (!OpenPath(run.arc_path, OPEN_EXCLUSIVE_UPDATE, &run.update_handle, &reason)) {
    run.update_handle = FileRef{};
  } else if (!KeepOldDirectory(run, dir_size)) {
    reason = "its directory changed since it was read, or cannot be read again";
  } else if ((run.old_end = Seek(run.update_handle, 0, MOVE_END)) < 0) {
    reason = "its end cannot be reached";
  } else {
    reason.clear();
  }
  if (!IsOpen(run.update_handle) || !reason.empty()) {
    PrintPathLine("Can't update file ", run.arc_path);
    PrintReason(run.arc_path, reason);
    return OUTCOME_REFUSED;
  }
  if (WalkEntries(run, GroupAction) == OUTCOME_ABANDONED) {
    return OUTCOME_ABANDONED;
  }
  ReleaseEntryFolder(run.folder);
  // Every new block reaches the disk before the directory that points at it.
  if (!FlushFile(run.update_handle)) {
    return FailUpdate(run, "the new blocks could not be flushed to disk");
  }
  const Outcome written = WriteDirectory(run, dir_size);
  if (written != OUTCOME_DONE) return written;
  CloseFile(run.update_handle);
  run.update_handle = FileRef{};
  return OUTCOME_DONE;
}
