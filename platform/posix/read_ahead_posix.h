// Reads, and the block the POSIX layer reads ahead of small ones.
#pragma once

#include <cstdint>

#include "platform/posix/open_files_posix.h"

namespace posix_layer {

/// True when the block read ahead holds all `count` bytes of the file from its position on.
bool ReadAheadHolds(const OpenState& state, std::uint32_t count);

}  // namespace posix_layer
