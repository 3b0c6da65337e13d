// POSIX implementation of the OS layer. '/' is the only separator, paths have
// no drive, and Windows share modes are emulated with open-file-description locks.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

char FolderSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

bool IsLeadByte(unsigned char) { return false; }

std::size_t RootLength(const char*) { return 0; }

// A POSIX name is bytes: every argument is exactly what the user gave.
std::vector<ProgramArgument> ProgramArguments(int argc, char** argv) {
  std::vector<ProgramArgument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ProgramArgument{argv[i], true, ""});
  return arguments;
}

namespace {

int Fd(FileRef file) { return static_cast<int>(file.value); }

// Marks a descriptor this layer does not hold open.
constexpr std::int64_t NOT_OPEN = -1;

// What the layer keeps for each descriptor it holds open. The position lives
// here rather than in the kernel: a read or write at it is then one pread or
// pwrite, and a move is no call at all.
struct OpenState {
  std::int64_t position = NOT_OPEN;
  // The file reaches at least this far: its length when opened, or the end of
  // anything written since. EndFile cuts only a file that reaches past its position.
  std::int64_t reach = 0;
  // An archive being updated: bytes from here on were written and not yet handed
  // to write-back (-1 before the first write).
  std::int64_t unsent = -1;
  bool update = false;
  bool shared_read = false;  // held for reading, with writers shut out
};

// By descriptor; it grows only to the highest descriptor opened, so a run allocates it once.
std::vector<OpenState> open_files;

// Largest single write. A chunk is still read whole before any of it is
// written; writing it out in pieces of this size instead of one call ran large
// files out more than twice as fast here (64 to 256 KiB alike; 1 MiB and up slow).
constexpr std::uint32_t WRITE_PIECE = 128 * 1024;

// An archive under update starts write-back of what was appended each time this
// much has piled up, so the flush before its directory is written has little left.
constexpr std::int64_t WRITE_BACK_STEP = 8 * 1024 * 1024;

// This policy stays in the layer rather than above it: the layer owns each
// file's position and descriptor, so it alone sees when a block read ahead goes
// stale (the file closed, its number reused) and which bytes an in-kernel copy
// would only move again. Above it, the core would need a second position per
// file and a positional read on both platforms to do the same.
//
// Small reads of a file held for shared reading are served from one block read
// ahead of them: expanding many small stored files then costs one pread per
// READ_AHEAD bytes of archive, not a pread for each header and each file. Only
// files that no writer may hold meanwhile are read this way.
constexpr std::uint32_t READ_AHEAD = 64 * 1024;
struct ReadAheadBlock {
  int fd = -1;
  std::int64_t start = 0;
  std::uint32_t length = 0;
  std::uint8_t bytes[READ_AHEAD];
};
ReadAheadBlock read_ahead;

// True when the block holds all `count` bytes of `fd` from `position` on.
bool ReadAheadHolds(int fd, std::int64_t position, std::uint32_t count) {
  return read_ahead.fd == fd && position >= read_ahead.start &&
         position + count <= read_ahead.start + read_ahead.length;
}

// The state of `file`, or null for a descriptor this layer does not hold open.
OpenState* StateOf(FileRef file) {
  const int fd = Fd(file);
  if (fd < 0 || static_cast<std::size_t>(fd) >= open_files.size()) return nullptr;
  OpenState* state = &open_files[static_cast<std::size_t>(fd)];
  return state->position == NOT_OPEN ? nullptr : state;
}

// Records that `file` now holds written bytes up to `end`, and for an archive
// under update starts write-back of a large enough run of them.
void Wrote(FileRef file, OpenState* state, std::int64_t start, std::int64_t end) {
  if (end > state->reach) state->reach = end;
  if (!state->update) return;
  if (state->unsent < 0 || start < state->unsent) state->unsent = start;
  if (end - state->unsent < WRITE_BACK_STEP) return;
  sync_file_range(Fd(file), state->unsent, end - state->unsent, SYNC_FILE_RANGE_WRITE);
  state->unsent = end;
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

// Takes the lock that stands in for the Windows share mode; never waits.
bool Lock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True for a file that grants nobody the right to write it. It is taken as
// read-only whoever runs the program: root, whom the OS lets write anyway, too.
bool GrantsNoWrite(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// What a failed open says about the name. A file system refuses a name it
// cannot store with one of these, on a lookup as on a create: a byte sequence
// it cannot convert (EILSEQ: ntfs-3g and exfat-fuse for bytes that are not
// UTF-8), a name too long, or characters it never holds (EINVAL). No file can
// be there by such a name. (exfat-fuse answers ENOENT for the characters it
// refuses, and fusefat EPERM on create only; EPERM also comes from a file
// that is there, immutable, so it stays a refusal.)
OpenResult ResultOf(int error) {
  switch (error) {
    case ENOENT: return OPEN_MISSING;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL: return OPEN_BAD_NAME;
    default: return OPEN_REFUSED;
  }
}

// False when nothing below `folder` may be looked up: the caller lacks search
// permission on it. A folder held for passing through (O_PATH) stays open
// without that permission, so it is asked outright; the lookup of "." is
// refused exactly when any lookup below it would be.
bool Searchable(int folder) {
  const int self = openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (self < 0) return errno != EACCES;
  close(self);
  return true;
}

// Says why, when the caller asked: `text`, or the OS's words for `error`.
void Say(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
}
void SayError(std::string* reason, int error) {
  if (reason != nullptr) *reason = std::strerror(error);
}

// Opens `name` relative to `folder` in `mode`, never following a link at the
// last level, and keeps it only when it is a plain file that may be opened so.
OpenResult OpenAt(int folder, const char* name, OpenMode mode, bool below_folder, FileRef* file,
                  std::string* reason = nullptr) {
  // Until the file is known to be a plain one, the open must not act on a
  // device or wait on a FIFO: no controlling terminal, no blocking.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (below_folder) flags |= O_NOFOLLOW;
  int fd = -1;
  bool made = false;
  switch (mode) {
    case OPEN_SHARED_READ: fd = openat(folder, name, flags | O_RDONLY); break;
    case OPEN_EXCLUSIVE_UPDATE: fd = openat(folder, name, flags | O_RDWR); break;
    case OPEN_EXCLUSIVE_CREATE:
      // A new file first: O_EXCL never follows a link, even a dangling one, and
      // what it makes is a plain empty file with one name, with nothing to check.
      fd = openat(folder, name, flags | O_WRONLY | O_CREAT | O_EXCL, 0666);
      made = fd >= 0;
      // An existing one is written over in place, never emptied here: EndFile
      // cuts it behind the new bytes. (ext4 takes a file cut to zero for one
      // being replaced and writes it out at close, at a far higher cost.)
      if (fd < 0 && errno == EEXIST) fd = openat(folder, name, flags | O_WRONLY);
      break;
  }
  if (fd < 0) {
    SayError(reason, errno);
    return ResultOf(errno);
  }
  // Locked before it is looked at, so the length seen is one no other opener
  // can still change; whatever is refused below is closed, and so unlocked, at once.
  struct stat status {};
  OpenResult result = OPEN_REFUSED;
  if (!Lock(fd, mode == OPEN_SHARED_READ ? F_RDLCK : F_WRLCK)) {
    if (errno == EAGAIN || errno == EACCES) {
      Say(reason, "another program holds it (an fcntl record lock)");
      result = OPEN_HELD;
    } else {
      SayError(reason, errno);
    }
  } else if (!made && fstat(fd, &status) != 0) {
    SayError(reason, errno);
  } else if (!made && !S_ISREG(status.st_mode)) {
    Say(reason, "not a plain file");
  } else if (!made && mode != OPEN_SHARED_READ && GrantsNoWrite(status)) {
    Say(reason, "read-only: no write permission bit is set");
  } else if (!made && below_folder && mode == OPEN_EXCLUSIVE_CREATE && status.st_nlink > 1) {
    // A second hard link would carry the bytes written here to a file elsewhere.
    Say(reason, "it has a second hard link");
  } else if (fcntl(fd, F_SETFL, 0) != 0) {
    // A plain file: reads and writes may block again, as on any file. Of the
    // flags F_SETFL sets, the open asked for O_NONBLOCK alone.
    SayError(reason, errno);
  } else {
    result = OPEN_DONE;
  }
  if (result != OPEN_DONE) {
    close(fd);
    return result;
  }
  const std::size_t slot = static_cast<std::size_t>(fd);
  if (slot >= open_files.size()) open_files.resize(slot + 1);
  OpenState& state = open_files[slot];
  state = OpenState{};
  state.position = 0;
  state.reach = made ? 0 : static_cast<std::int64_t>(status.st_size);
  state.update = mode == OPEN_EXCLUSIVE_UPDATE;
  state.shared_read = mode == OPEN_SHARED_READ;
  if (read_ahead.fd == fd) read_ahead.fd = -1;
  file->value = fd;
  return OPEN_DONE;
}

// True for a level name that is one level of a real folder.
bool IsPlainLevel(const char* level) {
  return level[0] != '\0' && std::strcmp(level, ".") != 0 && std::strcmp(level, "..") != 0;
}

// Opens the folder `level` inside `parent` for passing through, never through a link.
OpenResult OpenLevel(int parent, const char* level, int* folder) {
  if (!IsPlainLevel(level)) return OPEN_BAD_NAME;
  *folder = openat(parent, level, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (*folder >= 0) return OPEN_DONE;
  if (errno != ENOTDIR) return ResultOf(errno);
  // Something else than a folder is there: a link must not be passed; any
  // other kind of file simply holds no level below it.
  struct stat status {};
  if (fstatat(parent, level, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    return OPEN_REFUSED;
  }
  return OPEN_MISSING;
}

// Enters the levels of the first `length` bytes of `path` (relative,
// '/'-joined) one by one from `folder`; `*inside` is then the last of them.
// The caller closes `*inside` unless it is `folder`.
OpenResult EnterLevels(int folder, const char* path, std::size_t length, int* inside) {
  *inside = folder;
  for (std::size_t at = 0; at < length;) {
    const std::size_t level_end =
        std::min(static_cast<std::size_t>(LevelEnd(path + at) - path), length);
    char level[PATH_BYTES];
    if (level_end - at >= sizeof level) return OPEN_BAD_NAME;
    std::memcpy(level, path + at, level_end - at);
    level[level_end - at] = '\0';
    int next = -1;
    const OpenResult result = OpenLevel(*inside, level, &next);
    if (*inside != folder) close(*inside);
    if (result != OPEN_DONE) return result;
    *inside = next;
    at = level_end + 1;
  }
  return OPEN_DONE;
}

}  // namespace

namespace {

// What the layer keeps for each folder it holds, by descriptor.
struct HeldFolder {
  // The folder opened for listing, made on the first FolderRemoved and closed
  // with the folder; -1 until then.
  int listing = -1;
  // An open below it found search permission taken away.
  bool unsearchable = false;
};
std::vector<HeldFolder> held_folders;

HeldFolder& HeldState(int folder) {
  const std::size_t slot = static_cast<std::size_t>(folder);
  if (slot >= held_folders.size()) held_folders.resize(slot + 1);
  return held_folders[slot];
}

}  // namespace

bool FullPath(const char* argument, char* out, std::size_t capacity, std::string* reason) {
  std::size_t used = 0;
  if (argument[0] != '/') {
    if (getcwd(out, capacity) == nullptr) {
      // ERANGE: the current folder alone does not fit.
      if (errno == ERANGE) {
        Say(reason, "the current folder's path is too long");
      } else {
        SayError(reason, errno);
      }
      return false;
    }
    used = std::strlen(out);
    if (argument[0] != '\0' && !Append(out, capacity, &used, "/", 1)) {
      Say(reason, "the current folder's path is too long");
      return false;
    }
  }
  if (!Append(out, capacity, &used, argument, std::strlen(argument))) {
    Say(reason, "longer than 259 bytes once made absolute");
    return false;
  }
  return true;
}

bool OpenPath(const char* path, OpenMode mode, FileRef* file, std::string* reason) {
  return OpenAt(AT_FDCWD, path, mode, false, file, reason) == OPEN_DONE;
}

bool OpenFolder(const char* path, FolderRef* folder, std::string* reason) {
  // Held for passing through only: no right beyond reaching what lies below.
  const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SayError(reason, errno);
    return false;
  }
  // A folder that cannot be searched would hold every entry file out of reach.
  if (!Searchable(fd)) {
    SayError(reason, EACCES);
    close(fd);
    return false;
  }
  HeldState(fd) = HeldFolder{};
  folder->value = fd;
  return true;
}

void CloseFolder(FolderRef folder) {
  HeldFolder& state = HeldState(static_cast<int>(folder.value));
  if (state.listing >= 0) close(state.listing);
  state = HeldFolder{};
  close(static_cast<int>(folder.value));
}

// The link count cannot tell: overlayfs reports a folder of its lower layer
// with its old count after removal, and FUSE file systems report one link for
// every folder. What holds everywhere is the kernel's own mark on a removed
// folder: a listing of it fails with ENOENT (or, on FUSE, its opening does),
// while a live folder lists at least "." and "..", or fails otherwise. Called
// only after an open below the folder found nothing: the listing stays open
// for the next call, which then costs a move and a read of one entry.
bool FolderRemoved(FolderRef folder) {
  const int held = static_cast<int>(folder.value);
  HeldFolder& state = HeldState(held);
  // Search taken away: nothing below it can be reached any more.
  if (state.unsearchable) return true;
  if (state.listing < 0) {
    state.listing = openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.listing < 0) {
      if (errno == ENOENT) return true;
      if (errno == EACCES && !Searchable(held)) return true;
      // Searchable but not readable: the link count is then all there is, and
      // a live folder reports none on no file system found here.
      struct stat status {};
      return fstat(held, &status) == 0 && status.st_nlink == 0;
    }
  }
  // Room for one entry of the longest name; the mark is checked before any is read.
  char entries[512];
  return lseek(state.listing, 0, SEEK_SET) == 0 &&
         getdents64(state.listing, entries, sizeof entries) < 0 && errno == ENOENT;
}

bool MakeFolderByPath(const char* path) { return mkdir(path, 0777) == 0; }

OpenResult OpenIn(FolderRef folder, const char* name, OpenMode mode, FileRef* file) {
  const int held = static_cast<int>(folder.value);
  const char* last = LastLevel(name);
  if (!IsPlainLevel(last)) return OPEN_BAD_NAME;
  int parent = -1;
  OpenResult result = EnterLevels(held, name, static_cast<std::size_t>(last - name), &parent);
  if (result == OPEN_DONE) {
    result = OpenAt(parent, last, mode, true, file);
    if (parent != held) close(parent);
  }
  // Search taken from the folder itself, not from a file or level below it:
  // no file there can be reached, which FolderRemoved then tells.
  if (result == OPEN_REFUSED && !Searchable(held)) {
    HeldState(held).unsearchable = true;
    return OPEN_MISSING;
  }
  return result;
}

bool MakeLevel(FolderRef folder, const char* parent, const char* name) {
  if (!IsPlainLevel(name) || *LevelEnd(name) != '\0') return false;
  const int held = static_cast<int>(folder.value);
  int inside = -1;
  if (EnterLevels(held, parent, std::strlen(parent), &inside) != OPEN_DONE) return false;
  const bool made = mkdirat(inside, name, 0777) == 0;
  if (inside != held) close(inside);
  return made;
}

std::int64_t Seek(FileRef file, std::int64_t distance, MoveMethod method) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return -1;
  std::int64_t from = method == MOVE_CURRENT ? state->position : 0;
  if (method == MOVE_END) {
    struct stat status {};
    if (fstat(Fd(file), &status) != 0) return -1;
    from = static_cast<std::int64_t>(status.st_size);
  }
  // As with lseek, a position before the start, or past what 64 bits hold, is refused.
  if (distance > 0 && from > std::numeric_limits<std::int64_t>::max() - distance) return -1;
  if (from + distance < 0) return -1;
  state->position = from + distance;
  return state->position;
}

namespace {

// Reads up to `count` bytes at `position`; pread() may return less than asked
// before the end, so only the end or an error stops it.
std::uint32_t ReadAt(int fd, void* buffer, std::uint32_t count, std::int64_t position) {
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, static_cast<char*>(buffer) + done, count - done,
                        static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  return done;
}

}  // namespace

std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return 0;
  const int fd = Fd(file);
  std::uint32_t done = 0;
  const bool cached = ReadAheadHolds(fd, state->position, count);
  if (cached || (state->shared_read && count <= READ_AHEAD / 2)) {
    if (!cached) {
      read_ahead.fd = fd;
      read_ahead.start = state->position;
      read_ahead.length = ReadAt(fd, read_ahead.bytes, READ_AHEAD, state->position);
    }
    // Short only where the file ends (or the read failed) inside the block.
    const std::int64_t left = read_ahead.start + read_ahead.length - state->position;
    done = left < count ? static_cast<std::uint32_t>(left) : count;
    std::memcpy(buffer, read_ahead.bytes + (state->position - read_ahead.start), done);
  } else {
    done = ReadAt(fd, buffer, count, state->position);
  }
  state->position += done;
  return done;
}

std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return 0;
  const std::int64_t start = state->position;
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t piece = count - done < WRITE_PIECE ? count - done : WRITE_PIECE;
    ssize_t put = pwrite(Fd(file), static_cast<const char*>(buffer) + done, piece,
                         static_cast<off_t>(state->position));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::uint32_t>(put);
    state->position += put;
  }
  Wrote(file, state, start, state->position);
  return done;
}

std::uint32_t WriteOnce(FileRef file, const void* buffer, std::uint32_t count) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return 0;
  ssize_t put = pwrite(Fd(file), buffer, count, static_cast<off_t>(state->position));
  if (put <= 0) return 0;
  const std::int64_t start = state->position;
  state->position += put;
  Wrote(file, state, start, state->position);
  return static_cast<std::uint32_t>(put);
}

namespace {

// Errors by which a kernel or file system says it cannot copy between these
// two files itself; any other error is a real failure of the copy.
bool CannotCopyHere(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Copies with sendfile, which writes at the destination's kernel offset.
bool SendFile(int from, std::int64_t in, int to, std::int64_t out, std::uint32_t count,
              std::int64_t* reached) {
  if (lseek(to, static_cast<off_t>(out), SEEK_SET) != static_cast<off_t>(out)) return false;
  off_t offset = static_cast<off_t>(in);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t sent = sendfile(to, from, &offset, count - done);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
    done += static_cast<std::uint32_t>(sent);
    *reached = out + done;
  }
  return done == count;
}

}  // namespace

bool CopyInKernel(FileRef source, FileRef destination, std::uint32_t count) {
  OpenState* from = StateOf(source);
  OpenState* to = StateOf(destination);
  if (from == nullptr || to == nullptr) return false;
  // Bytes already read ahead cost one write from memory, less than a copy by the OS.
  if (ReadAheadHolds(Fd(source), from->position, count)) return false;
  loff_t in = from->position;
  loff_t out = to->position;
  std::int64_t reached = out;
  std::uint32_t done = 0;
  bool whole = true;
  while (done < count) {
    ssize_t got = copy_file_range(Fd(source), &in, Fd(destination), &out, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && done == 0 && CannotCopyHere(errno)) {
      whole = SendFile(Fd(source), from->position, Fd(destination), to->position, count,
                       &reached);
      break;
    }
    if (got <= 0) {
      whole = false;
      break;
    }
    done += static_cast<std::uint32_t>(got);
    reached = out;
  }
  // Bytes stored before a failure count for EndFile, though the position stays.
  Wrote(destination, to, to->position, reached);
  if (!whole) return false;
  from->position += count;
  to->position += count;
  return true;
}

bool EndFile(FileRef file) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return false;
  // A new file, or one written past its old end, has nothing behind its position.
  if (state->reach <= state->position) return true;
  if (ftruncate(Fd(file), static_cast<off_t>(state->position)) != 0) return false;
  state->reach = state->position;
  return true;
}

bool FileLength(FileRef file, std::uint64_t* length) {
  struct stat status {};
  if (fstat(Fd(file), &status) != 0) return false;
  *length = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool FlushFile(FileRef file) { return fsync(Fd(file)) == 0; }

bool CloseFile(FileRef file) {
  OpenState* state = StateOf(file);
  if (state == nullptr) return false;
  state->position = NOT_OPEN;
  if (read_ahead.fd == Fd(file)) read_ahead.fd = -1;
  return close(Fd(file)) == 0;
}

namespace {

// The signal mask before the hold, put back when it ends; only while holding.
sigset_t mask_before_hold;
bool holding = false;

}  // namespace

void HoldOffEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
  // Blocked, a signal stays pending and is not taken for a fatal one, so the
  // kernel does not end a write early for it; when the mask is put back it is
  // delivered with the action it would have met.
  holding = sigprocmask(SIG_BLOCK, &ending, &mask_before_hold) == 0;
}

void LetEndingSignalsIn() {
  if (!holding) return;
  holding = false;
  sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
