// Reads, and the block the POSIX layer reads ahead of small ones.
#pragma once

#include <cstdint>

namespace posix_layer {

/// True when the block read ahead holds all `count` bytes of `fd` from `position` on.
bool ReadAheadHolds(int fd, std::int64_t position, std::uint32_t count);

/// Drops the block read ahead when it is `fd`'s: the descriptor was closed or
/// now names another file.
void ForgetReadAhead(int fd);

}  // namespace posix_layer
