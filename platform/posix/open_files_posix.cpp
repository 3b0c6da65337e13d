// Positions and lengths of the files the layer holds, and their closing.
#include "platform/posix/open_files_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <vector>

namespace posix_layer {
namespace {

// By descriptor; it grows only to the highest descriptor opened, so a run allocates it once.
std::vector<OpenState> open_files;
std::uint64_t openings = 0;

}  // namespace

void KeepOpen(int fd, OpenMode mode, std::int64_t length) {
  const std::size_t slot = static_cast<std::size_t>(fd);
  if (slot >= open_files.size()) open_files.resize(slot + 1);
  OpenState& state = open_files[slot];
  state = OpenState{};
  state.position = 0;
  state.reach = length;
  state.update = mode == OPEN_EXCLUSIVE_UPDATE;
  state.shared_read = mode == OPEN_SHARED_READ;
  state.opening = ++openings;
}

OpenState* StateOf(FileRef file) {
  const int fd = Fd(file);
  if (fd < 0 || static_cast<std::size_t>(fd) >= open_files.size()) return nullptr;
  OpenState* state = &open_files[static_cast<std::size_t>(fd)];
  return state->position < 0 ? nullptr : state;
}

}  // namespace posix_layer

using namespace posix_layer;

std::int64_t Seek(FileRef file, std::int64_t distance, MoveMethod method) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return -1;
  std::int64_t from = method == MOVE_CURRENT ? state->position : 0;
  if (method == MOVE_END) {
    struct stat status {};
    if (fstat(Fd(file), &status) != 0) return -1;
    from = static_cast<std::int64_t>(status.st_size);
  }
  // As with lseek, a position before the start, or past what 64 bits hold, is refused.
  if (distance > 0 && from > std::numeric_limits<std::int64_t>::max() - distance) return -1;
  if (from + distance < 0) return -1;
  state->position = from + distance;
  return state->position;
}

bool EndFile(FileRef file) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return false;
  // A new file, or one written past its old end, has nothing behind its position.
  if (state->reach <= state->position) return true;
  if (ftruncate(Fd(file), static_cast<off_t>(state->position)) != 0) return false;
  state->reach = state->position;
  return true;
}

bool FileLength(FileRef file, std::uint64_t* length) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return false;
  *length = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool FlushFile(FileRef file) { return fsync(Fd(file)) == 0; }

bool CloseFile(FileRef file) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return false;
  state->position = -1;
  return close(Fd(file)) == 0;
}
