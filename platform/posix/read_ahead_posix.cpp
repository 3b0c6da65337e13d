// Reads at the layer's own position, small ones served from a block read ahead.
//
// This policy stays in the layer rather than above it: the layer owns each
// file's position and descriptor, so it alone sees when a block read ahead goes
// stale (the file closed, its number reused) and which bytes an in-kernel copy
// would only move again. Above it, the core would need a second position per
// file and a positional read on both platforms to do the same.
#include "platform/posix/read_ahead_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/reasons_posix.h"

namespace posix_layer {
namespace {

// Small reads of a file held for shared reading are served from one block read
// ahead of them: expanding many small stored files then costs one pread per
// READ_AHEAD bytes of archive, not a pread for each header and each file. Only
// files that no writer may hold meanwhile are read this way.
constexpr std::uint32_t READ_AHEAD = 64 * 1024;
// The block is known by the opening it was read from, never by a descriptor
// number, which a later open may reuse for another file.
struct ReadAheadBlock {
  std::uint64_t opening = 0;
  std::int64_t start = 0;
  std::uint32_t length = 0;
  std::uint8_t bytes[READ_AHEAD];
};
ReadAheadBlock read_ahead;

// Reads up to `count` bytes at `position`; pread() may return less than asked
// before the end, so only the end or an error stops it. `*error` is then the
// error, or 0 at the end.
std::uint32_t ReadAt(int fd, void* buffer, std::uint32_t count, std::int64_t position,
                     int* error) {
  std::uint32_t done = 0;
  *error = 0;
  while (done < count) {
    ssize_t got = pread(fd, static_cast<char*>(buffer) + done, count - done,
                        static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) *error = errno;
    if (got <= 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  return done;
}

// Says why a read came back short: the OS's words, or the file's end.
void SayShortRead(std::string* reason, int error) {
  if (error != 0) {
    SayError(reason, error);
  } else {
    Say(reason, "the file ends before the bytes asked for");
  }
}

}  // namespace

bool ReadAheadHolds(const OpenState& state, std::uint32_t count) {
  return read_ahead.opening == state.opening && state.position >= read_ahead.start &&
         state.position + count <= read_ahead.start + read_ahead.length;
}

}  // namespace posix_layer

using namespace posix_layer;

std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count, std::string* reason) {
  OpenState* state = StateOf(file);
  if (state == nullptr) {
    SayError(reason, EBADF);
    return 0;
  }
  const int fd = Fd(file);
  std::uint32_t done = 0;
  int error = 0;
  const bool cached = ReadAheadHolds(*state, count);
  if (cached || (state->shared_read && count <= READ_AHEAD / 2)) {
    if (!cached) {
      read_ahead.opening = state->opening;
      read_ahead.start = state->position;
      read_ahead.length = ReadAt(fd, read_ahead.bytes, READ_AHEAD, state->position, &error);
    }
    // Short only where the file ends (or the read failed) inside the block.
    const std::int64_t left = read_ahead.start + read_ahead.length - state->position;
    done = left < count ? static_cast<std::uint32_t>(left) : count;
    std::memcpy(buffer, read_ahead.bytes + (state->position - read_ahead.start), done);
  } else {
    done = ReadAt(fd, buffer, count, state->position, &error);
  }
  if (done < count) SayShortRead(reason, error);
  state->position += done;
  return done;
}
