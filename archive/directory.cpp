/*
 * Loads the archive's directory in two reads. The 32-byte header comes first, and its dir_size is
 * checked against the header size and the file's length. Then the whole directory is read from
 * offset 0 into a buffer of exactly dir_size bytes. Each refusal prints one line on standard
 * output and the reason on standard error, then returns 0.
 */
#include "archive/directory.h"

#include <cstdlib>
#include <string>

#include "archive/console.h"
#include "archive/format.h"

namespace {

// Refuses the archive as damaged, saying on standard error which check failed.
int Damaged(const RunState& run, const std::string& why) {
  PrintPathLine("Damaged dir file ", run.arc_path);
  PrintReason(run.arc_path, why);
  return 0;
}

}  // namespace

std::uint32_t DirSize(const std::uint8_t* image) { return ReadU32(image + DIR_SIZE_AT); }

int LoadDirectory(RunState& run) {
  std::string reason;
  if (!OpenPath(run.arc_path, OPEN_SHARED_READ, &run.dir_handle, &reason)) {
    // A failed open leaves the handle empty, so the run's destructor finds nothing open to close.
    run.dir_handle = FileRef{};
    PrintPathLine("Can't open dir file ", run.arc_path);
    PrintReason(run.arc_path, reason);
    return 0;
  }
  // dir_size is checked against the file's real length before anything is
  // allocated, so a forged size cannot ask for gigabytes.
  std::uint8_t header[DIR_HEADER_SIZE];
  std::uint64_t file_length = 0;
  if (!FileLength(run.dir_handle, &file_length)) return Damaged(run, "its length cannot be read");
  if (file_length < DIR_HEADER_SIZE) {
    return Damaged(run, "it is " + std::to_string(file_length) +
                            " bytes long, shorter than the 32-byte directory header");
  }
  if (ReadBytes(run.dir_handle, header, DIR_HEADER_SIZE) != DIR_HEADER_SIZE) {
    return Damaged(run, "its directory header cannot be read");
  }
  const std::uint32_t dir_size = ReadU32(header + DIR_SIZE_AT);
  if (dir_size < DIR_HEADER_SIZE) {
    return Damaged(run, "its directory size " + std::to_string(dir_size) +
                            " is smaller than the 32-byte directory header");
  }
  if (dir_size > file_length) {
    return Damaged(run, "its directory size " + std::to_string(dir_size) +
                            " reaches past its end at " + std::to_string(file_length) +
                            " bytes");
  }
  std::uint8_t* image = static_cast<std::uint8_t*>(std::malloc(dir_size));
  if (image == nullptr) {
    return Damaged(run, "no memory for its " + std::to_string(dir_size) + "-byte directory");
  }
  // The directory is read again from offset 0, header included. Checking its dir_size a second
  // time refuses a header that changed since the first read; for example, a header reading 40
  // after the seek fails even though the length read matches.
  if (Seek(run.dir_handle, 0, MOVE_BEGIN) != 0 ||
      ReadBytes(run.dir_handle, image, dir_size) != dir_size ||
      DirSize(image) != dir_size) {
    std::free(image);
    return Damaged(run, "its " + std::to_string(dir_size) + "-byte directory cannot be read whole");
  }
  // The run now owns the buffer, and its destructor frees it.
  run.DirImage = image;
  return 1;
}
