// The folder walk: folders held, levels entered and made one by one below
// them, never through a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/open_at_posix.h"
#include "platform/posix/reasons_posix.h"

using namespace posix_layer;

namespace {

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

// True for a level name that is one level of a real folder.
bool IsPlainLevel(const char* level) {
  return level[0] != '\0' && std::strcmp(level, ".") != 0 && std::strcmp(level, "..") != 0;
}

// Opens the folder `level` inside `parent` for passing through, never through a link.
OpenResult OpenLevel(int parent, const char* level, int* folder, std::string* reason) {
  if (!IsPlainLevel(level)) {
    Say(reason, "a level of the name is empty, \".\" or \"..\"");
    return OPEN_BAD_NAME;
  }
  *folder = openat(parent, level, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (*folder >= 0) return OPEN_DONE;
  if (errno != ENOTDIR) {
    SayError(reason, errno);
    return ResultOf(errno);
  }
  // Something else than a folder is there: a link must not be passed; any
  // other kind of file simply holds no level below it.
  struct stat status {};
  if (fstatat(parent, level, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    Say(reason, "a level on the way is a symbolic link, which is never followed");
    return OPEN_REFUSED;
  }
  Say(reason, "a level on the way is not a folder");
  return OPEN_MISSING;
}

// Enters the levels of the first `length` bytes of `path` (relative,
// '/'-joined) one by one from `folder`; `*inside` is then the last of them.
// The caller closes `*inside` unless it is `folder`.
OpenResult EnterLevels(int folder, const char* path, std::size_t length, int* inside,
                       std::string* reason) {
  *inside = folder;
  for (std::size_t at = 0; at < length;) {
    const std::size_t level_end =
        std::min(static_cast<std::size_t>(LevelEnd(path + at) - path), length);
    char level[PATH_BYTES];
    if (level_end - at >= sizeof level) {
      Say(reason, "a level of the name is too long");
      return OPEN_BAD_NAME;
    }
    std::memcpy(level, path + at, level_end - at);
    level[level_end - at] = '\0';
    int next = -1;
    const OpenResult result = OpenLevel(*inside, level, &next, reason);
    if (*inside != folder) close(*inside);
    if (result != OPEN_DONE) return result;
    *inside = next;
    at = level_end + 1;
  }
  return OPEN_DONE;
}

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

OpenResult OpenIn(FolderRef folder, const char* name, OpenMode mode, FileRef* file,
                  std::string* reason) {
  const int held = static_cast<int>(folder.value);
  const char* last = LastLevel(name);
  if (!IsPlainLevel(last)) {
    Say(reason, "not a name a file can have");
    return OPEN_BAD_NAME;
  }
  int parent = -1;
  OpenResult result =
      EnterLevels(held, name, static_cast<std::size_t>(last - name), &parent, reason);
  if (result == OPEN_DONE) {
    result = OpenAt(parent, last, mode, true, file, reason);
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

bool MakeLevel(FolderRef parent, const char* name, FolderRef* level, std::string* reason) {
  if (!IsPlainLevel(name) || *LevelEnd(name) != '\0') {
    Say(reason, "not a name a folder can have");
    return false;
  }
  const int inside = static_cast<int>(parent.value);
  // Whatever stands at the name already is entered as any level is: a
  // folder is taken, a link or a file refused.
  if (mkdirat(inside, name, 0777) != 0 && errno != EEXIST) {
    SayError(reason, errno);
    return false;
  }
  int fd = -1;
  if (OpenLevel(inside, name, &fd, reason) != OPEN_DONE) return false;
  level->value = fd;
  return true;
}

