// POSIX implementation of the OS layer. '/' is the only separator, paths have
// no drive, and Windows share modes are emulated with open-file-description locks.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

char FolderSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

bool IsLeadByte(unsigned char) { return false; }

std::size_t RootLength(const char*) { return 0; }

namespace {

int Fd(FileRef file) { return static_cast<int>(file.value); }

// Each open file's position, by descriptor, kept here rather than in the kernel:
// a read or write at it is then one pread or pwrite, and a move is no call at all.
// It grows only to the highest descriptor opened, so a run allocates it once.
std::vector<std::int64_t> positions;

// Largest single write. A chunk is still read whole before any of it is
// written; writing it out in pieces of this size instead of one call ran large
// files out more than twice as fast here (64 to 256 KiB alike; 1 MiB and up slow).
constexpr std::uint32_t WRITE_PIECE = 128 * 1024;

// Marks a descriptor this layer does not hold open.
constexpr std::int64_t NOT_OPEN = -1;

// The position of `file`, or null for a descriptor this layer does not hold open.
std::int64_t* PositionOf(FileRef file) {
  const int fd = Fd(file);
  if (fd < 0 || static_cast<std::size_t>(fd) >= positions.size()) return nullptr;
  std::int64_t* position = &positions[static_cast<std::size_t>(fd)];
  return *position == NOT_OPEN ? nullptr : position;
}

// The folder the user chose, opened once per run: confined opens and folder
// changes start from it instead of opening it again for every entry. A folder
// put in its place under the same name during the run is not followed.
struct TrustedFolder {
  char path[PATH_BYTES];
  std::size_t length = 0;
  int fd = -1;
};
TrustedFolder trusted_folder;

// The descriptor of the first `trusted` bytes of `path`, opened on first use;
// -1 when it cannot be opened. The caller must not close it.
int OpenTrusted(const char* path, std::size_t trusted) {
  if (trusted_folder.fd >= 0 && trusted_folder.length == trusted &&
      std::memcmp(trusted_folder.path, path, trusted) == 0) {
    return trusted_folder.fd;
  }
  char head[PATH_BYTES];
  std::memcpy(head, path, trusted);
  head[trusted] = '\0';
  const int fd = open(head, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (trusted_folder.fd >= 0) close(trusted_folder.fd);
  std::memcpy(trusted_folder.path, head, trusted + 1);
  trusted_folder.length = trusted;
  trusted_folder.fd = fd;
  return fd;
}

// Closes a folder from OpenFolderConfined unless it is the kept trusted one.
void ReleaseFolder(int folder) {
  if (folder >= 0 && folder != trusted_folder.fd) close(folder);
}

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
  // O_NONBLOCK: a planted FIFO must not hang the open. It stays set on the
  // descriptor: Linux ignores it for regular files, the only kind kept open.
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (confined) flags |= O_NOFOLLOW;
  switch (mode) {
    case OPEN_SHARED_READ: flags |= O_RDONLY; break;
    case OPEN_EXCLUSIVE_UPDATE: flags |= O_RDWR; break;
    case OPEN_EXCLUSIVE_CREATE: flags |= O_WRONLY | O_CREAT; break;  // emptied once locked
  }
  int fd = openat(folder, name, flags, 0666);
  if (fd < 0) return false;
  // Locked before it is looked at, so the length seen is one no other opener
  // can still change; whatever is refused below is closed, and so unlocked, at once.
  struct stat status {};
  bool ok = Lock(fd, mode == OPEN_SHARED_READ ? F_RDLCK : F_WRLCK) &&
            fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // A second hard link would carry the bytes written here to a file elsewhere.
  if (ok && confined && mode == OPEN_EXCLUSIVE_CREATE && status.st_nlink > 1) ok = false;
  // A file already empty is not truncated: ext4 takes a truncation to zero for a
  // file being replaced and writes it out to disk at close, costing a new file
  // far more than the call.
  if (ok && mode == OPEN_EXCLUSIVE_CREATE && status.st_size != 0) ok = ftruncate(fd, 0) == 0;
  if (!ok) {
    close(fd);
    return false;
  }
  const std::size_t slot = static_cast<std::size_t>(fd);
  if (slot >= positions.size()) positions.resize(slot + 1, NOT_OPEN);
  positions[slot] = 0;
  file->value = fd;
  return true;
}

// Opens the folder `path` names, entering each level after its first `trusted`
// bytes without following a link; -1 when a level is missing or is a link.
// The result may be the kept trusted folder: give it back with ReleaseFolder.
int OpenFolderConfined(const char* path, std::size_t trusted, std::size_t length) {
  if (trusted == 0 || trusted >= PATH_BYTES) return -1;
  int folder = OpenTrusted(path, trusted);
  std::size_t at = trusted;
  while (folder >= 0 && at < length) {
    std::size_t end = at;
    while (end < length && path[end] != '/') ++end;
    if (end > at) {
      char level[PATH_BYTES];
      std::memcpy(level, path + at, end - at);
      level[end - at] = '\0';
      int next = openat(folder, level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ReleaseFolder(folder);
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
  ReleaseFolder(folder);
  return ok;
}

std::int64_t SetPosition(FileRef file, std::int64_t distance, MoveMethod method) {
  std::int64_t* position = PositionOf(file);
  if (position == nullptr) return -1;
  std::int64_t from = method == MOVE_CURRENT ? *position : 0;
  if (method == MOVE_END) {
    struct stat status {};
    if (fstat(Fd(file), &status) != 0) return -1;
    from = static_cast<std::int64_t>(status.st_size);
  }
  // As with lseek, a position before the start, or past what 64 bits hold, is refused.
  if (distance > 0 && from > std::numeric_limits<std::int64_t>::max() - distance) return -1;
  if (from + distance < 0) return -1;
  *position = from + distance;
  return *position;
}

std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count) {
  std::int64_t* position = PositionOf(file);
  if (position == nullptr) return 0;
  // pread() may return less than asked before the end; only the end or an error stops it.
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t got = pread(Fd(file), static_cast<char*>(buffer) + done, count - done,
                        static_cast<off_t>(*position));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::uint32_t>(got);
    *position += got;
  }
  return done;
}

std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count) {
  std::int64_t* position = PositionOf(file);
  if (position == nullptr) return 0;
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t piece = count - done < WRITE_PIECE ? count - done : WRITE_PIECE;
    ssize_t put = pwrite(Fd(file), static_cast<const char*>(buffer) + done, piece,
                         static_cast<off_t>(*position));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::uint32_t>(put);
    *position += put;
  }
  return done;
}

std::uint32_t WriteOnce(FileRef file, const void* buffer, std::uint32_t count) {
  std::int64_t* position = PositionOf(file);
  if (position == nullptr) return 0;
  ssize_t put = pwrite(Fd(file), buffer, count, static_cast<off_t>(*position));
  if (put <= 0) return 0;
  *position += put;
  return static_cast<std::uint32_t>(put);
}

bool CopyInKernel(FileRef, FileRef, std::uint32_t) { return false; }

bool EndFile(FileRef file) {
  std::int64_t* position = PositionOf(file);
  return position != nullptr && ftruncate(Fd(file), static_cast<off_t>(*position)) == 0;
}

bool FileLength(FileRef file, std::uint64_t* length) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return false;
  *length = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool FlushFile(FileRef file) { return fsync(Fd(file)) == 0; }

void CloseFile(FileRef file) {
  std::int64_t* position = PositionOf(file);
  if (position == nullptr) return;
  *position = NOT_OPEN;
  close(Fd(file));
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
  ReleaseFolder(folder);
  return ok;
}

bool MakeFolder(const char* name) { return mkdir(name, 0777) == 0; }
