#include "platform/posix/open_at_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/locks_posix.h"
#include "platform/posix/open_files_posix.h"
#include "platform/posix/reasons_posix.h"

namespace posix_layer {
namespace {

// True for a file that grants nobody the right to write it. It is taken as
// read-only whoever runs the program: root, whom the OS lets write anyway, too.
bool GrantsNoWrite(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The open call of `mode`; `*made` says whether it created the file.
int OpenForMode(int folder, const char* name, OpenMode mode, int flags, bool* made) {
  *made = false;
  switch (mode) {
    case OPEN_SHARED_READ: return openat(folder, name, flags | O_RDONLY);
    case OPEN_EXCLUSIVE_UPDATE: return openat(folder, name, flags | O_RDWR);
    case OPEN_EXCLUSIVE_WRITE: {
      // A new file first: O_EXCL never follows a link, even a dangling one, and
      // what it makes is a plain empty file with one name, with nothing to check.
      const int fd = openat(folder, name, flags | O_WRONLY | O_CREAT | O_EXCL, 0666);
      *made = fd >= 0;
      // An existing one is written over in place, never emptied here: EndFile
      // cuts it behind the new bytes. (ext4 takes a file cut to zero for one
      // being replaced and writes it out at close, at a far higher cost.)
      if (fd < 0 && errno == EEXIST) return openat(folder, name, flags | O_WRONLY);
      return fd;
    }
  }
  errno = EINVAL;
  return -1;
}

// Locks the file just opened and checks it may be used in `mode`; `*status`
// is then what it is, unless it was `made` by the open.
OpenResult CheckOpened(int fd, OpenMode mode, bool made, bool below_folder,
                       struct stat* status, std::string* reason) {
  // Locked before it is looked at, so the length seen is one no other opener
  // can still change.
  if (!Lock(fd, mode != OPEN_SHARED_READ)) {
    if (errno == EAGAIN || errno == EACCES) {
      Say(reason, "another program holds it (a lock on the whole file)");
      return OPEN_HELD;
    }
    SayError(reason, errno);
    return OPEN_REFUSED;
  }
  if (!made && fstat(fd, status) != 0) {
    SayError(reason, errno);
    return OPEN_REFUSED;
  }
  if (!made && !S_ISREG(status->st_mode)) {
    Say(reason, "not a plain file");
    return OPEN_REFUSED;
  }
  if (!made && mode != OPEN_SHARED_READ && GrantsNoWrite(*status)) {
    Say(reason, "read-only: no write permission bit is set");
    return OPEN_REFUSED;
  }
  if (!made && below_folder && mode == OPEN_EXCLUSIVE_WRITE && status->st_nlink > 1) {
    // A second hard link would carry the bytes written here to a file elsewhere.
    Say(reason, "it has a second hard link");
    return OPEN_REFUSED;
  }
  // A plain file: reads and writes may block again, as on any file. Of the
  // flags F_SETFL sets, the open asked for O_NONBLOCK alone.
  if (fcntl(fd, F_SETFL, 0) != 0) {
    SayError(reason, errno);
    return OPEN_REFUSED;
  }
  return OPEN_DONE;
}

}  // namespace

// A file system refuses a name it cannot store with one of these, on a lookup
// as on a create: a byte sequence it cannot convert (EILSEQ: ntfs-3g and
// exfat-fuse for bytes that are not UTF-8), a name too long, or characters it
// never holds (EINVAL). No file can be there by such a name. (exfat-fuse
// answers ENOENT for the characters it refuses, and fusefat EPERM on create
// only; EPERM also comes from a file that is there, immutable, so it stays a
// refusal.)
OpenResult ResultOf(int error) {
  switch (error) {
    case ENOENT: return OPEN_MISSING;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL: return OPEN_BAD_NAME;
    default: return OPEN_REFUSED;
  }
}

OpenResult OpenAt(int folder, const char* name, OpenMode mode, bool below_folder, FileRef* file,
                  std::string* reason) {
  // Until the file is known to be a plain one, the open must not act on a
  // device or wait on a FIFO: no controlling terminal, no blocking.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (below_folder) flags |= O_NOFOLLOW;
  bool made = false;
  const int fd = OpenForMode(folder, name, mode, flags, &made);
  if (fd < 0) {
    SayError(reason, errno);
    return ResultOf(errno);
  }
  struct stat status {};
  const OpenResult result = CheckOpened(fd, mode, made, below_folder, &status, reason);
  if (result != OPEN_DONE) {
    close(fd);  // and so unlocked at once
    return result;
  }
  KeepOpen(fd, mode, made ? 0 : static_cast<std::int64_t>(status.st_size));
  file->value = fd;
  return OPEN_DONE;
}

}  // namespace posix_layer

bool OpenPath(const char* path, OpenMode mode, FileRef* file, std::string* reason) {
  return posix_layer::OpenAt(AT_FDCWD, path, mode, false, file, reason) == OPEN_DONE;
}
