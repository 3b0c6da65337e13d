// Moving a file's position and copying counted runs of bytes between files.
#pragma once

#include <cstdint>

#include "platform/platform.h"

/// The largest transfer of one platform call, and the size of copy_buffer.
constexpr std::int64_t COPY_CHUNK = 0x4000000;

/// The run's one transfer buffer of COPY_CHUNK bytes, owned by main.
extern std::uint8_t* copy_buffer;

/// Moves `file` by `distance` from `method`; the new position, or -1.
std::int64_t Seek(FileRef file, std::int64_t distance, MoveMethod method);

/// Print Copy's message for a failed read, or for a failed write, and
/// abandon the run: for any transfer whose failure leaves bytes in doubt.
[[noreturn]] void FailRead();
[[noreturn]] void FailWrite();

/// Copies `count` bytes from the position of `source` to that of `destination`
/// in chunks of at most COPY_CHUNK, each read whole before it is written.
/// Returns 1; a short read or write prints its message and abandons the run.
std::int64_t Copy(FileRef source, FileRef destination, std::int64_t count);
