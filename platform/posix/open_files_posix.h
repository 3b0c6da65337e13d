// What the POSIX layer keeps for each descriptor it holds open. The position
// lives here rather than in the kernel: a read or write at it is then one
// pread or pwrite, and a move is no call at all.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace posix_layer {

inline int Fd(FileRef file) { return static_cast<int>(file.value); }

struct OpenState {
  std::int64_t position = -1;  ///< -1 while the layer does not hold the descriptor
  /// The file reaches at least this far: its length when opened, or the end of
  /// anything written since. EndFile cuts only a file that reaches past its position.
  std::int64_t reach = 0;
  /// An archive being updated: bytes from here on were written and not yet
  /// handed to write-back (-1 before the first write).
  std::int64_t unsent = -1;
  bool update = false;
  bool shared_read = false;  ///< held for reading, with writers shut out
  /// Which opening this is, unique in the run: a descriptor's number is reused
  /// after a close, this never is.
  std::uint64_t opening = 0;
};

/// Starts keeping `fd`, just opened in `mode` at `length` bytes, at position 0.
void KeepOpen(int fd, OpenMode mode, std::int64_t length);

/// The state of `file`, or null for a descriptor this layer does not hold open.
OpenState* StateOf(FileRef file);

}  // namespace posix_layer
