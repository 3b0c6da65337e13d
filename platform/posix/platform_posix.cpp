// POSIX implementation of the OS layer. '/' is the only separator, paths have
// no drive, and Windows share modes are emulated with open-file-description locks.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

char FolderSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

bool IsLeadByte(unsigned char) { return false; }

std::size_t RootLength(const char*) { return 0; }

namespace {

int Fd(FileRef file) { return static_cast<int>(file.value); }

// Appends `text` of `length` bytes at `*used`, keeping room for the NUL.
bool Append(char* out, std::size_t capacity, std::size_t* used, const char* text,
            std::size_t length) {
  if (*used + length + 1 > capacity) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

// Resolves "." and ".." levels and repeated separators of an absolute path
// without asking the file system; a trailing separator is kept.
bool Normalise(const char* path, char* out, std::size_t capacity) {
  std::size_t used = 0;
  if (!Append(out, capacity, &used, "/", 1)) return false;
  const char* p = path;
  bool trailing = false;
  while (*p != '\0') {
    while (*p == '/') ++p;
    if (*p == '\0') break;
    const char* end = std::strchr(p, '/');
    if (end == nullptr) end = p + std::strlen(p);
    std::size_t length = static_cast<std::size_t>(end - p);
    trailing = *end == '/';
    if (length == 1 && p[0] == '.') {
      // the level names the folder it stands in
    } else if (length == 2 && p[0] == '.' && p[1] == '.') {
      if (used > 1) {
        while (used > 1 && out[used - 1] != '/') --used;
        if (used > 1) --used;  // drop the separator in front of the level too
        out[used] = '\0';
      }
    } else {
      if (used > 1 && !Append(out, capacity, &used, "/", 1)) return false;
      if (!Append(out, capacity, &used, p, length)) return false;
    }
    p = end;
  }
  if (trailing && used > 1 && !Append(out, capacity, &used, "/", 1)) return false;
  return true;
}

// Takes the lock that stands in for the Windows share mode; never waits.
bool Lock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Opens `name` relative to `folder` in `mode`, refusing anything but a plain
// file and never following a link at the last level.
bool OpenAt(int folder, const char* name, OpenMode mode, bool confined, FileRef* file) {
  int flags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK: a planted FIFO must not hang the open
  if (confined) flags |= O_NOFOLLOW;
  switch (mode) {
    case OPEN_SHARED_READ: flags |= O_RDONLY; break;
    case OPEN_EXCLUSIVE_UPDATE: flags |= O_RDWR; break;
    case OPEN_EXCLUSIVE_CREATE: flags |= O_WRONLY | O_CREAT; break;  // emptied once locked
  }
  int fd = openat(folder, name, flags, 0666);
  if (fd < 0) return false;
  struct stat status {};
  bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            fcntl(fd, F_SETFL, 0) == 0 &&
            Lock(fd, mode == OPEN_SHARED_READ ? F_RDLCK : F_WRLCK);
  // A second hard link would carry the bytes written here to a file elsewhere.
  if (ok && confined && mode == OPEN_EXCLUSIVE_CREATE && status.st_nlink > 1) ok = false;
  if (ok && mode == OPEN_EXCLUSIVE_CREATE) ok = ftruncate(fd, 0) == 0;
  if (!ok) {
    close(fd);
    return false;
  }
  file->value = fd;
  return true;
}

// Opens the folder `path` names, entering each level after its first `trusted`
// bytes without following a link; -1 when a level is missing or is a link.
int OpenFolderConfined(const char* path, std::size_t trusted, std::size_t length) {
  char head[PATH_BYTES];
  if (trusted == 0 || trusted >= PATH_BYTES) return -1;
  std::memcpy(head, path, trusted);
  head[trusted] = '\0';
  int folder = open(head, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t at = trusted;
  while (folder >= 0 && at < length) {
    std::size_t end = at;
    while (end < length && path[end] != '/') ++end;
    if (end > at) {
      char level[PATH_BYTES];
      std::memcpy(level, path + at, end - at);
      level[end - at] = '\0';
      int next = openat(folder, level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      close(folder);
      folder = next;
    }
    at = end + 1;
  }
  return folder;
}

// Splits the normalised form of `path` into its confined folder and last level,
// checking that it still lies below the `trusted` head.
bool SplitConfined(const char* path, std::size_t trusted, char* normal, std::size_t* name_at) {
  if (!Normalise(path, normal, PATH_BYTES)) return false;
  std::size_t length = std::strlen(normal);
  if (trusted == 0 || length <= trusted || std::strncmp(normal, path, trusted) != 0) return false;
  if (path[trusted - 1] != '/') return false;
  const char* last = std::strrchr(normal, '/');
  *name_at = static_cast<std::size_t>(last - normal) + 1;
  return *name_at < length && *name_at >= trusted;
}

}  // namespace

bool FullPath(const char* argument, char* out, std::size_t capacity) {
  char joined[2 * PATH_BYTES + 1];
  std::size_t used = 0;
  std::size_t length = std::strlen(argument);
  if (argument[0] != '/') {
    if (getcwd(joined, PATH_BYTES) == nullptr) return false;
    used = std::strlen(joined);
    if (length > 0) {
      if (!Append(joined, sizeof joined, &used, "/", 1)) return false;
    }
  }
  if (length >= PATH_BYTES) return false;
  if (!Append(joined, sizeof joined, &used, argument, length)) return false;
  return Normalise(joined, out, capacity);
}

bool OpenPath(const char* path, OpenMode mode, FileRef* file) {
  return OpenAt(AT_FDCWD, path, mode, false, file);
}

bool OpenConfined(const char* path, std::size_t trusted, OpenMode mode, FileRef* file) {
  char normal[PATH_BYTES];
  std::size_t name_at = 0;
  if (!SplitConfined(path, trusted, normal, &name_at)) return false;
  int folder = OpenFolderConfined(normal, trusted, name_at);
  if (folder < 0) return false;
  bool ok = OpenAt(folder, normal + name_at, mode, true, file);
  close(folder);
  return ok;
}

std::int64_t SetPosition(FileRef file, std::int64_t distance, MoveMethod method) {
  int whence = method == MOVE_BEGIN ? SEEK_SET : method == MOVE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t position = lseek(Fd(file), static_cast<off_t>(distance), whence);
  return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count) {
  // read() may return less than asked before the end; only the end or an error stops it.
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t got = read(Fd(file), static_cast<char*>(buffer) + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  return done;
}

std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t put = write(Fd(file), static_cast<const char*>(buffer) + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::uint32_t>(put);
  }
  return done;
}

bool FileLength(FileRef file, std::uint64_t* length) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return false;
  *length = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool FlushFile(FileRef file) { return fsync(Fd(file)) == 0; }

void CloseFile(FileRef file) {
  if (IsOpen(file)) close(Fd(file));
}

bool ChangeFolder(const char* path, std::size_t trusted) {
  std::size_t length = std::strlen(path);
  if (length <= trusted || trusted == 0) return chdir(path) == 0;
  char normal[PATH_BYTES];
  if (!Normalise(path, normal, sizeof normal)) return false;
  if (std::strncmp(normal, path, trusted) != 0) return false;
  int folder = OpenFolderConfined(normal, trusted, std::strlen(normal));
  if (folder < 0) return false;
  bool ok = fchdir(folder) == 0;
  close(folder);
  return ok;
}

bool MakeFolder(const char* name) { return mkdir(name, 0777) == 0; }
