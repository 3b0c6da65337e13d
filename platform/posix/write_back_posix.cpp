// Writes at the layer's own position, and the write-back of an archive's appended blocks.
#include "platform/posix/write_back_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace posix_layer {
namespace {

// Largest single write. A chunk is still read whole before any of it is
// written; writing it out in pieces of this size instead of one call ran large
// files out more than twice as fast here (64 to 256 KiB alike; 1 MiB and up slow).
constexpr std::uint32_t WRITE_PIECE = 128 * 1024;

// An archive under update starts write-back of what was appended each time this
// much has piled up, so the flush before its directory is written has little left.
constexpr std::int64_t WRITE_BACK_STEP = 8 * 1024 * 1024;

}  // namespace

void Wrote(FileRef file, OpenState* state, std::int64_t start, std::int64_t end) {
  if (end > state->reach) state->reach = end;
  if (!state->update) return;
  if (state->unsent < 0 || start < state->unsent) state->unsent = start;
  if (end - state->unsent < WRITE_BACK_STEP) return;
  sync_file_range(Fd(file), state->unsent, end - state->unsent, SYNC_FILE_RANGE_WRITE);
  state->unsent = end;
}

}  // namespace posix_layer

using namespace posix_layer;

std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return 0;
  const std::int64_t start = state->position;
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t piece = count - done < WRITE_PIECE ? count - done : WRITE_PIECE;
    ssize_t put = pwrite(Fd(file), static_cast<const char*>(buffer) + done, piece,
                         static_cast<off_t>(state->position));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::uint32_t>(put);
    state->position += put;
  }
  Wrote(file, state, start, state->position);
  return done;
}

std::uint32_t WriteSome(FileRef file, const void* buffer, std::uint32_t count) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return 0;
  ssize_t put = -1;
  do {
    put = pwrite(Fd(file), buffer, count, static_cast<off_t>(state->position));
  } while (put < 0 && errno == EINTR);
  if (put <= 0) return 0;
  const std::int64_t start = state->position;
  state->position += put;
  Wrote(file, state, start, state->position);
  return static_cast<std::uint32_t>(put);
}
