/*
 * Implements the platform layer's path, file and folder calls over an in-memory disk, so the code
 * under test runs without the OS. Most calls first pass a text line to Record, which appends it to
 * disk.calls and lets a test fail that call by exact line, by prefix, or by leaving it out of a
 * non-empty expected set. After that, the call acts on disk.folders, disk.files and disk.links. A
 * FileRef or FolderRef is only an index into open_files or held_folders. Slots are therefore never
 * erased, only marked closed or cleared, until ResetDisk empties both.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "tests/fake/fake_disk.h"
#include "platform/platform.h"

namespace {

// The single disk state used by every call here; ResetDisk replaces it wholesale, and tests reach
// it through Disk().
FakeDisk disk;

// One open file: its key, the mode it was opened in, and the byte offset that reads and writes
// use. CloseFile sets open to false but keeps the slot, so other FileRef values still index the
// same entries.
struct OpenEntry {
  std::string path;
  OpenMode mode;
  std::uint64_t position = 0;
  bool open = false;
};
// Indexed by FileRef::value; it grows by one for each successful open and is emptied only by
// ResetDisk.
std::vector<OpenEntry> open_files;

// Records the call; false when the test asked for it to fail, or did not expect it.
bool Record(const std::string& line) {
  // The line is kept even when the call then fails, so tests see failed attempts as well.
  disk.calls.push_back(line);
  // The hook runs before the failure checks, so it can change the failing sets or other disk state
  // in time for this very call.
  if (disk.on_call) disk.on_call(line);
  // A non-empty expected set acts as an allow-list: any line not in it fails.
  if (!disk.expected.empty() && disk.expected.count(line) == 0) return false;
  for (const std::string& prefix : disk.failing_prefixes) {
    // A prefix such as "Write " fails every Write call; a prefix longer than the line never
    // matches it.
    if (line.compare(0, prefix.size(), prefix) == 0) return false;
  }
  return disk.failing.count(line) == 0;
}

// Used when joining paths; in Windows mode '/' is still accepted as a separator by
// IsPathSeparator.
char Separator() { return disk.windows ? '\\' : '/'; }

// A path as the fake keeps it: no final separator but at the root.
std::string Key(std::string path) {
  // "/out/" becomes "/out", while the root "/" is left alone because paths of length 1 are
  // skipped.
  if (path.size() > 1 && *LastLevel(path.c_str()) == '\0') path.pop_back();
  return path;
}

// `level` inside the folder `path`.
std::string Join(const std::string& path, const std::string& level) {
  // No separator is added after a path that already ends in one: "/" with "a" gives "/a", and
  // "/out" with "a" gives "/out/a".
  return *LastLevel(path.c_str()) == '\0' ? path + level : path + Separator() + level;
}

// Folders the layer holds, by the path they were opened by.
std::vector<std::string> held_folders;

// Null for an index never handed out, and for a folder already closed, since CloseFolder empties
// its slot instead of erasing it.
const std::string* HeldPath(FolderRef folder) {
  if (folder.value < 0 || static_cast<std::size_t>(folder.value) >= held_folders.size()) {
    return nullptr;
  }
  const std::string& path = held_folders[static_cast<std::size_t>(folder.value)];
  return path.empty() ? nullptr : &path;
}

// The result of entering the levels of `relative` below the held `base`:
// OPEN_DONE with `*path` the full key when every level is a real folder.
OpenResult Enter(const std::string& base, const std::string& relative, std::string* path) {
  *path = Key(base);
  if (disk.folders.count(*path) == 0) return OPEN_MISSING;  // removed since it was held
  for (const char* p = relative.c_str(); *p != '\0';) {
    const char* end = LevelEnd(p);
    const std::string level(p, end);
    // Each level is checked before it is joined, so an empty level, "." or ".." is refused instead
    // of walked.
    if (level.empty() || level == "." || level == "..") return OPEN_BAD_NAME;
    *path = Join(*path, level);
    // A link anywhere on the way is refused, so links are never followed.
    if (disk.links.count(*path) != 0) return OPEN_REFUSED;
    if (disk.folders.count(*path) == 0) return OPEN_MISSING;
    // Steps over the separator that ended the level, or stops at the end; relative "a/b" visits
    // "a", then "b".
    p = *end == '\0' ? end : end + 1;
  }
  return OPEN_DONE;
}

// The folder holding `path`: "/a/b" gives "/a", "/a" gives the root separator, and a path with no
// separator before its last level gives "".
std::string Parent(const std::string& path) {
  const std::size_t last = static_cast<std::size_t>(LastLevel(path.c_str()) - path.c_str());
  if (last == 0) return "";
  if (last == 1) return std::string(1, Separator());
  return path.substr(0, last - 1);
}

// Indexed as MODE_NAMES[mode] and RESULT_NAMES[result], so each position must stand for the enum
// value of that number.
const char* const MODE_NAMES[] = {"read", "update", "create"};
const char* const RESULT_NAMES[] = {"opened", "missing", "held", "refused", "bad name"};

// Opens the file at the key `name`, as far as the disk holds one there.
OpenResult OpenKey(const std::string& name, OpenMode mode, FileRef* file) {
  // Folders and links cannot be opened as files.
  if (disk.links.count(name) != 0 || disk.folders.count(name) != 0) return OPEN_REFUSED;
  for (const OpenEntry& other : open_files) {
    if (!other.open || other.path != name) continue;
    // Two opens of one path coexist only when both are OPEN_SHARED_READ; any other pairing with a
    // still-open entry gives OPEN_HELD.
    if (mode != OPEN_SHARED_READ || other.mode != OPEN_SHARED_READ) return OPEN_HELD;
  }
  if (mode == OPEN_EXCLUSIVE_WRITE) {
    // Creating needs the parent folder to exist; operator[] then makes an empty file when none is
    // there.
    if (disk.folders.count(Parent(name)) == 0) return OPEN_MISSING;
    disk.files[name];  // an existing file is written over in place; EndFile cuts it
  } else if (disk.files.count(name) == 0) {
    return OPEN_MISSING;
  }
  open_files.push_back(OpenEntry{name, mode, 0, true});
  file->value = static_cast<std::intptr_t>(open_files.size() - 1);
  return OPEN_DONE;
}

// The fake's reasons name the call's outcome, so tests can tell them apart.
bool Refuse(std::string* reason, const std::string& text) {
  // Always returns false, so callers can return it directly; `reason` may be null.
  if (reason != nullptr) *reason = text;
  return false;
}

}  // namespace

FakeDisk& Disk() { return disk; }

// Leaves a disk holding only the root folder "/" and drops every open file and held folder, so old
// refs stop resolving until new opens hand out the same indices again.
void ResetDisk() {
  disk = FakeDisk{};
  disk.folders.insert("/");
  open_files.clear();
  held_folders.clear();
}

namespace {

// Null for out-of-range or closed handles; every file call below turns that into failure before
// recording anything.
OpenEntry* Find(FileRef file) {
  if (file.value < 0 || static_cast<std::size_t>(file.value) >= open_files.size()) return nullptr;
  OpenEntry& entry = open_files[static_cast<std::size_t>(file.value)];
  return entry.open ? &entry : nullptr;
}

// Stores `count` bytes at the entry's position and moves it past them.
std::uint32_t Store(OpenEntry* entry, const void* buffer, std::uint32_t count) {
  std::string& bytes = disk.files[entry->path];
  // Writing past the end grows the file with zero bytes: position 10 and count 4 on a 6-byte file
  // make it 14 bytes, with bytes 6 to 9 zero.
  if (bytes.size() < entry->position + count) bytes.resize(entry->position + count, '\0');
  bytes.replace(entry->position, count, static_cast<const char*>(buffer), count);
  entry->position += count;
  return count;
}

}  // namespace

// Keeps recorded lines in call order, each at most once even when several prefixes match it.
std::vector<std::string> CallsStartingWith(const std::vector<std::string>& prefixes) {
  std::vector<std::string> kept;
  for (const std::string& line : disk.calls) {
    for (const std::string& prefix : prefixes) {
      if (line.compare(0, prefix.size(), prefix) == 0) {
        kept.push_back(line);
        break;
      }
    }
  }
  return kept;
}

char FolderSeparator() { return Separator(); }

// Backslash counts only in Windows mode; '/' counts in both modes.
bool IsPathSeparator(char c) { return c == '/' || (disk.windows && c == '\\'); }

bool IsLeadByte(unsigned char byte) { return disk.lead_bytes.count(byte) != 0; }

// As the Win32 layer's: a drive, or "\\server\share" split by either separator.
std::size_t RootLength(const char* path) {
  // POSIX paths get no root prefix here, so even "/" has root length 0.
  if (!disk.windows) return 0;
  // Any first character followed by ':' is taken as a drive, so "C:\a" gives 2.
  if (path[0] != '\0' && path[1] == ':') return 2;
  if (!IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return 0;
  const char* server_end = LevelEnd(path + 2);
  if (*server_end == '\0') return static_cast<std::size_t>(server_end - path);
  // For \\srv\share\x the root is \\srv\share, of length 11; without a share name the root ends
  // after the server name.
  return static_cast<std::size_t>(LevelEnd(server_end + 1) - path);
}

bool FullPath(const char* argument, char* out, std::size_t capacity, std::string* reason) {
  if (!Record(std::string("FullPath ") + argument)) return Refuse(reason, "failed by the test");
  std::string full = argument;
  // Only POSIX relative paths are made absolute, by joining onto disk.current. An empty argument
  // becomes disk.current itself, and a current of "/" takes no extra slash.
  if (!disk.windows && (full.empty() || full[0] != '/')) {
    full = disk.current + (disk.current == "/" || full.empty() ? "" : "/") + full;
  }
  // The terminating zero must fit too: a 5-character path needs a capacity of 6.
  if (full.size() + 1 > capacity) return Refuse(reason, "too long");
  std::memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

bool OpenPath(const char* path, OpenMode mode, FileRef* file, std::string* reason) {
  if (!Record(std::string("Open ") + path + " " + MODE_NAMES[mode])) {
    return Refuse(reason, "failed by the test");
  }
  // The recorded line keeps the path as given, but the lookup uses its key, so "/x/" and "/x" open
  // the same file.
  const OpenResult result = OpenKey(Key(path), mode, file);
  if (result == OPEN_DONE) return true;
  return Refuse(reason, RESULT_NAMES[result]);
}

bool OpenFolder(const char* path, FolderRef* folder, std::string* reason) {
  if (!Record(std::string("OpenFolder ") + path)) return Refuse(reason, "failed by the test");
  if (disk.folders.count(Key(path)) == 0) return Refuse(reason, "no such folder");
  // Held by the spelling the caller gave, not by its key; HeldPath later returns this spelling.
  held_folders.push_back(path);
  folder->value = static_cast<std::intptr_t>(held_folders.size() - 1);
  return true;
}

void CloseFolder(FolderRef folder) {
  const std::string* path = HeldPath(folder);
  if (path == nullptr) return;
  Record("CloseFolder " + *path);
  // Cleared rather than erased, so other FolderRef indices stay valid; a second close finds the
  // empty slot and records nothing.
  held_folders[static_cast<std::size_t>(folder.value)].clear();
}

bool FolderRemoved(FolderRef folder) {
  const std::string* path = HeldPath(folder);
  // True only when the held folder's key is gone from disk.folders; an invalid ref or a failed
  // record reads as not removed.
  return path != nullptr && Record("FolderRemoved " + *path) &&
         disk.folders.count(Key(*path)) == 0;
}

bool MakeFolderByPath(const char* path) {
  if (!Record(std::string("MakeFolderByPath ") + path)) return false;
  const std::string key = Key(path);
  // Fails when anything already stands at the key or when its parent folder is missing, so one
  // call makes one level.
  if (disk.folders.count(key) != 0 || disk.files.count(key) != 0 || disk.links.count(key) != 0 ||
      disk.folders.count(Parent(key)) == 0) {
    return false;
  }
  disk.folders.insert(key);
  return true;
}

OpenResult OpenIn(FolderRef folder, const char* name, OpenMode mode, FileRef* file,
                  std::string* reason) {
  const std::string* base = HeldPath(folder);
  if (base == nullptr) {
    Refuse(reason, "no folder held");
    return OPEN_MISSING;
  }
  if (!Record("OpenIn " + *base + " " + name + " " + MODE_NAMES[mode])) {
    Refuse(reason, "failed by the test");
    return OPEN_REFUSED;
  }
  // A test can force an outcome for a name through disk.open_results. A forced OPEN_DONE is
  // ignored and the real lookup runs, and a forced failure never touches `file`.
  const auto forced = disk.open_results.find(name);
  OpenResult result = OPEN_DONE;
  if (forced != disk.open_results.end() && forced->second != OPEN_DONE) {
    result = forced->second;
  } else {
    const char* last = LastLevel(name);
    std::string parent;
    // The levels before the last are walked from the held folder: for "a/b/c.dat", Enter gets
    // "a/b" and the final level is "c.dat". A name with no separator enters nothing but still
    // checks that the held folder exists.
    result = Enter(*base, last == name ? "" : std::string(name, last - 1), &parent);
    const std::string level = last;
    if (result == OPEN_DONE && (level.empty() || level == "." || level == "..")) {
      result = OPEN_BAD_NAME;
    }
    if (result == OPEN_DONE) result = OpenKey(Join(parent, level), mode, file);
  }
  if (result != OPEN_DONE) Refuse(reason, RESULT_NAMES[result]);
  return result;
}

bool MakeLevel(FolderRef parent, const char* name, FolderRef* level, std::string* reason) {
  const std::string* base = HeldPath(parent);
  if (base == nullptr) return Refuse(reason, "no folder held");
  if (!Record("MakeLevel " + *base + " " + name)) return Refuse(reason, "failed by the test");
  std::string inside;
  // Entering "" only checks that the held folder still exists.
  const OpenResult entered = Enter(*base, "", &inside);
  if (entered != OPEN_DONE) return Refuse(reason, RESULT_NAMES[entered]);
  const std::string plain = name;
  // Only a single level is allowed; any separator inside `name` makes it a bad name.
  if (plain.empty() || plain == "." || plain == ".." || *LevelEnd(name) != '\0') {
    return Refuse(reason, RESULT_NAMES[OPEN_BAD_NAME]);
  }
  const std::string key = Join(inside, plain);
  // An existing folder is no error: it is held again under a new ref.
  if (disk.links.count(key) != 0 || disk.files.count(key) != 0) {
    return Refuse(reason, RESULT_NAMES[OPEN_REFUSED]);
  }
  disk.folders.insert(key);
  // The new folder is held by its key, unlike OpenFolder, which keeps the caller's spelling.
  held_folders.push_back(key);
  level->value = static_cast<std::intptr_t>(held_folders.size() - 1);
  return true;
}

std::int64_t Seek(FileRef file, std::int64_t distance, MoveMethod method) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr) return -1;
  if (!Record("Seek " + entry->path + " " + std::to_string(distance) + " " +
              std::to_string(method))) {
    return -1;
  }
  // MOVE_END counts from the current file length: a distance of -4 on a 10-byte file gives 6.
  std::int64_t base = method == MOVE_BEGIN     ? 0
                      : method == MOVE_CURRENT ? static_cast<std::int64_t>(entry->position)
                                               : static_cast<std::int64_t>(disk.files[entry->path].size());
  // A move before the start fails and leaves the position unchanged. A move past the end is
  // allowed, and a later write fills the gap with zeros.
  if (base + distance < 0) return -1;
  entry->position = static_cast<std::uint64_t>(base + distance);
  return static_cast<std::int64_t>(entry->position);
}

std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count, std::string* reason) {
  OpenEntry* entry = Find(file);
  // Files opened for exclusive write cannot be read.
  if (entry == nullptr || entry->mode == OPEN_EXCLUSIVE_WRITE) {
    Refuse(reason, "not open for reading");
    return 0;
  }
  if (!Record("Read " + entry->path + " " + std::to_string(count))) {
    Refuse(reason, "failed by the test");
    return 0;
  }
  const std::string& bytes = disk.files[entry->path];
  // A position past the end leaves 0 bytes rather than a wrapped-around count.
  std::uint64_t left = entry->position < bytes.size() ? bytes.size() - entry->position : 0;
  std::uint32_t got = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      {left, count, disk.read_limit}));
  if (got > 0) std::memcpy(buffer, bytes.data() + entry->position, got);
  entry->position += got;
  // A short read still returns the bytes it got, with a reason set.
  if (got < count) Refuse(reason, "the file ends there");
  return got;
}

std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr || entry->mode == OPEN_SHARED_READ) return 0;
  if (!Record("Write " + entry->path + " " + std::to_string(count))) return 0;
  // Returns the count actually stored, which disk.write_limit may make shorter than asked.
  return Store(entry, buffer, std::min(count, disk.write_limit));
}

std::uint32_t WriteSome(FileRef file, const void* buffer, std::uint32_t count) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr || entry->mode == OPEN_SHARED_READ) return 0;
  if (!Record("WriteSome " + entry->path + " " + std::to_string(count))) return 0;
  // A power_cut_after of 0 or more arms a one-shot cut. At most that many bytes are stored, the
  // setting goes back to -1, and PowerCut is thrown instead of a return: count 100 with
  // power_cut_after 30 stores 30 bytes, then throws.
  if (disk.power_cut_after >= 0) {
    const auto reached = static_cast<std::uint32_t>(
        std::min<std::int64_t>(count, disk.power_cut_after));
    disk.power_cut_after = -1;
    Store(entry, buffer, reached);
    throw PowerCut{};
  }
  return Store(entry, buffer, std::min(count, disk.write_limit));
}

bool CopyInKernel(FileRef source, FileRef destination, std::uint32_t count) {
  OpenEntry* from = Find(source);
  OpenEntry* to = Find(destination);
  // With disk.in_kernel_copy off, every call fails.
  if (!disk.in_kernel_copy || from == nullptr || to == nullptr) return false;
  if (from->mode == OPEN_EXCLUSIVE_WRITE || to->mode == OPEN_SHARED_READ) return false;
  if (!Record("CopyInKernel " + from->path + " " + to->path + " " + std::to_string(count))) {
    return false;
  }
  // Taken as a copy because Store may resize the destination's string, which is this same string
  // when both refs name one path.
  const std::string bytes = disk.files[from->path];
  const std::uint64_t left = from->position < bytes.size() ? bytes.size() - from->position : 0;
  const std::uint32_t copied =
      static_cast<std::uint32_t>(std::min<std::uint64_t>({left, count, disk.kernel_copy_limit}));
  // Stored at the destination's position, which moves only when all arrived.
  const std::uint64_t at = to->position;
  Store(to, bytes.data() + from->position, copied);
  to->position = at;
  // A partial copy leaves its bytes written but both positions unmoved and reports failure: count
  // 10 with kernel_copy_limit 4 writes 4 bytes and returns false.
  if (copied != count) return false;
  from->position += count;
  to->position += count;
  return true;
}

bool EndFile(FileRef file) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr || entry->mode == OPEN_SHARED_READ) return false;
  if (!Record("EndFile " + entry->path)) return false;
  // Cuts the file, or extends it with zeros, to the current position.
  disk.files[entry->path].resize(entry->position, '\0');
  return true;
}

// Not recorded, so a test cannot fail it through Record.
bool FileLength(FileRef file, std::uint64_t* length) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr) return false;
  *length = disk.files[entry->path].size();
  return true;
}

bool FlushFile(FileRef file) {
  OpenEntry* entry = Find(file);
  // Flushing changes nothing here; only the record can fail it.
  return entry != nullptr && Record("Flush " + entry->path);
}

bool CloseFile(FileRef file) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr) return false;
  // Marked closed before recording, so a failed Close still closes the handle.
  entry->open = false;
  return Record("Close " + entry->path);
}

// Only recorded, so tests can check where signal holds fall among other calls.
void HoldOffEndingSignals() { Record("HoldOffEndingSignals"); }

void LetEndingSignalsIn() { Record("LetEndingSignalsIn"); }
