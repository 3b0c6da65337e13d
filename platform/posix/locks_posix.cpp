#include "platform/posix/locks_posix.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace posix_layer {

// An open-file-description record lock is bound to the open file, so it is
// released on close and never shared with another open of the same process.
// A kernel older than 3.15 has none and answers EINVAL: there the whole-file
// flock lock, also bound to the open file description, keeps the runs
// excluding each other. Every run on such a kernel takes the same kind, so
// the two kinds never meet.
bool Lock(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno != EINVAL) return false;
  // EWOULDBLOCK, flock's word for a lock held elsewhere, is EAGAIN on Linux.
  return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

}  // namespace posix_layer
