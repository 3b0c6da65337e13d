// The locks that stand in for Windows share modes.
#pragma once

namespace posix_layer {

/// Locks the whole of `fd`, however long it grows, shared for reading
/// (`exclusive` false) or alone; never waits. False, with errno set, when
/// another opener holds it (EAGAIN or EACCES) or the OS refuses.
bool Lock(int fd, bool exclusive);

}  // namespace posix_layer
