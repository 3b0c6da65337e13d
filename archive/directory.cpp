#include "archive/directory.h"

#include <cstdlib>

#include "archive/console.h"
#include "archive/format.h"
#include "archive/run_state.h"

std::uint32_t DirSize() { return ReadU32(DirImage + DIR_SIZE_AT); }

int LoadDirectory() {
  if (!OpenPath(arc_path, OPEN_SHARED_READ, &dir_handle)) {
    dir_handle = FileRef{};
    PrintPathLine("Can't open dir file ", arc_path);
    return 0;
  }
  // dir_size is checked against the file's real length before anything is
  // allocated, so a forged size cannot ask for gigabytes.
  std::uint8_t header[DIR_HEADER_SIZE];
  std::uint64_t file_length = 0;
  bool whole = FileLength(dir_handle, &file_length) && file_length >= DIR_HEADER_SIZE &&
               ReadBytes(dir_handle, header, DIR_HEADER_SIZE) == DIR_HEADER_SIZE;
  std::uint32_t dir_size = whole ? ReadU32(header + DIR_SIZE_AT) : 0;
  whole = whole && dir_size >= DIR_HEADER_SIZE && dir_size <= file_length;
  std::uint8_t* image = whole ? static_cast<std::uint8_t*>(std::malloc(dir_size)) : nullptr;
  whole = image != nullptr && SetPosition(dir_handle, 0, MOVE_BEGIN) == 0 &&
          ReadBytes(dir_handle, image, dir_size) == dir_size &&
          ReadU32(image + DIR_SIZE_AT) == dir_size;
  if (!whole) {
    std::free(image);
    PrintPathLine("Damaged dir file ", arc_path);
    return 0;
  }
  DirImage = image;
  return 1;
}
