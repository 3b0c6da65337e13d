// Moving a file's position and copying counted runs of bytes between files.
#pragma once

#include <cstdint>

#include "io/outcome.h"
#include "platform/platform.h"

/// The most Copy hands to one read, write or in-kernel copy of the layer, and
/// the size of the copy buffer; a layer may pass it to the OS in smaller pieces.
constexpr std::int64_t COPY_CHUNK = 0x4000000;

/// Print Copy's message for a failed read, or for a failed write, and say the
/// run is abandoned: for any transfer whose failure leaves bytes in doubt.
Outcome FailRead();
Outcome FailWrite();

/// Copies `count` bytes from the position of `source` to that of `destination`
/// in chunks of at most COPY_CHUNK, each read whole into `copy_buffer` (the
/// run's, COPY_CHUNK bytes) before it is written. OUTCOME_DONE; or, after a
/// short read or write, its message and OUTCOME_ABANDONED.
Outcome Copy(std::uint8_t* copy_buffer, FileRef source, FileRef destination, std::int64_t count);
