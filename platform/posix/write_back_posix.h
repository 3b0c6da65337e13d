// Writes, and when what an archive under update has appended is handed to the disk.
#pragma once

#include <cstdint>

#include "platform/posix/open_files_posix.h"

namespace posix_layer {

/// Records that `file` now holds written bytes from `start` up to `end`, and
/// for an archive under update starts write-back of a large enough run of them.
void Wrote(FileRef file, OpenState* state, std::int64_t start, std::int64_t end);

}  // namespace posix_layer
