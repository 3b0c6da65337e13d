#include <algorithm>
#include <cstring>
#include <string>

#include "tests/fake/fake_disk.h"
#include "platform/platform.h"

namespace {

FakeDisk disk;

struct OpenEntry {
  std::string path;
  OpenMode mode;
  std::uint64_t position = 0;
  bool open = false;
};
std::vector<OpenEntry> open_files;

// Records the call; false when the test asked for it to fail.
bool Record(const std::string& line) {
  disk.calls.push_back(line);
  if (disk.on_call) disk.on_call(line);
  for (const std::string& prefix : disk.failing) {
    if (line.compare(0, prefix.size(), prefix) == 0) return false;
  }
  return true;
}

char Separator() { return disk.windows ? '\\' : '/'; }

// Lexical resolution against the current folder, as the POSIX layer does it.
std::string Normalise(const std::string& path) {
  std::string joined = path.empty() || path[0] != '/' ? disk.current + "/" + path : path;
  std::vector<std::string> levels;
  std::size_t at = 0;
  while (at <= joined.size()) {
    std::size_t end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    std::string level = joined.substr(at, end - at);
    if (level == "..") {
      if (!levels.empty()) levels.pop_back();
    } else if (!level.empty() && level != ".") {
      levels.push_back(level);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& level : levels) out += "/" + level;
  if (out.empty()) out = "/";
  return out;
}

std::string Parent(const std::string& path) {
  std::size_t last = path.rfind(Separator());
  if (last == std::string::npos) return "";
  if (last == 0) return std::string(1, Separator());
  return path.substr(0, last);
}

bool OpenAny(const char* path, OpenMode mode, FileRef* file, const char* verb) {
  const std::string name = disk.windows ? std::string(path) : Normalise(path);
  static const char* MODE_NAMES[] = {"read", "update", "create"};
  if (!Record(std::string(verb) + " " + name + " " + MODE_NAMES[mode])) return false;
  for (const OpenEntry& other : open_files) {
    if (!other.open || other.path != name) continue;
    if (mode != OPEN_SHARED_READ || other.mode != OPEN_SHARED_READ) return false;
  }
  if (disk.folders.count(name) != 0) return false;
  if (mode == OPEN_EXCLUSIVE_CREATE) {
    if (disk.folders.count(Parent(name)) == 0) return false;
    disk.files[name];  // an existing file is written over in place; EndFile cuts it
  } else if (disk.files.count(name) == 0) {
    return false;
  }
  open_files.push_back(OpenEntry{name, mode, 0, true});
  file->value = static_cast<std::intptr_t>(open_files.size() - 1);
  return true;
}

OpenEntry* Find(FileRef file) {
  if (file.value < 0 || static_cast<std::size_t>(file.value) >= open_files.size()) return nullptr;
  OpenEntry& entry = open_files[static_cast<std::size_t>(file.value)];
  return entry.open ? &entry : nullptr;
}

// Stores `count` bytes at the entry's position and moves it past them.
std::uint32_t Store(OpenEntry* entry, const void* buffer, std::uint32_t count) {
  std::string& bytes = disk.files[entry->path];
  if (bytes.size() < entry->position + count) bytes.resize(entry->position + count, '\0');
  bytes.replace(entry->position, count, static_cast<const char*>(buffer), count);
  entry->position += count;
  return count;
}

}  // namespace

FakeDisk& Disk() { return disk; }

void ResetDisk() {
  disk = FakeDisk{};
  disk.folders.insert("/");
  open_files.clear();
}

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

bool IsPathSeparator(char c) { return c == '/' || (disk.windows && c == '\\'); }

bool IsLeadByte(unsigned char byte) { return disk.lead_bytes.count(byte) != 0; }

std::size_t RootLength(const char* path) {
  if (!disk.windows) return 0;
  if (path[0] != '\0' && path[1] == ':') return 2;
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server_end = std::strchr(path + 2, '\\');
    if (server_end == nullptr) return std::strlen(path);
    const char* share_end = std::strchr(server_end + 1, '\\');
    return share_end == nullptr ? std::strlen(path) : static_cast<std::size_t>(share_end - path);
  }
  return 0;
}

bool FullPath(const char* argument, char* out, std::size_t capacity) {
  if (!Record(std::string("FullPath ") + argument)) return false;
  std::string resolved = Normalise(argument);
  std::size_t length = std::strlen(argument);
  if (length > 0 && argument[length - 1] == '/' && resolved != "/") resolved += "/";
  if (resolved.size() + 1 > capacity) return false;
  std::memcpy(out, resolved.c_str(), resolved.size() + 1);
  return true;
}

bool OpenPath(const char* path, OpenMode mode, FileRef* file) {
  return OpenAny(path, mode, file, "Open");
}

bool OpenConfined(const char* path, std::size_t, OpenMode mode, FileRef* file) {
  return OpenAny(path, mode, file, "OpenConfined");
}

std::int64_t SetPosition(FileRef file, std::int64_t distance, MoveMethod method) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr) return -1;
  if (!Record("Seek " + entry->path + " " + std::to_string(distance) + " " +
              std::to_string(method))) {
    return -1;
  }
  std::int64_t base = method == MOVE_BEGIN     ? 0
                      : method == MOVE_CURRENT ? static_cast<std::int64_t>(entry->position)
                                               : static_cast<std::int64_t>(disk.files[entry->path].size());
  if (base + distance < 0) return -1;
  entry->position = static_cast<std::uint64_t>(base + distance);
  return static_cast<std::int64_t>(entry->position);
}

std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr || entry->mode == OPEN_EXCLUSIVE_CREATE) return 0;
  if (!Record("Read " + entry->path + " " + std::to_string(count))) return 0;
  const std::string& bytes = disk.files[entry->path];
  std::uint64_t left = entry->position < bytes.size() ? bytes.size() - entry->position : 0;
  std::uint32_t got = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      {left, count, disk.read_limit}));
  if (got > 0) std::memcpy(buffer, bytes.data() + entry->position, got);
  entry->position += got;
  return got;
}

std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr || entry->mode == OPEN_SHARED_READ) return 0;
  if (!Record("Write " + entry->path + " " + std::to_string(count))) return 0;
  return Store(entry, buffer, std::min(count, disk.write_limit));
}

std::uint32_t WriteOnce(FileRef file, const void* buffer, std::uint32_t count) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr || entry->mode == OPEN_SHARED_READ) return 0;
  if (!Record("WriteOnce " + entry->path + " " + std::to_string(count))) return 0;
  return Store(entry, buffer, std::min(count, disk.write_limit));
}

bool CopyInKernel(FileRef source, FileRef destination, std::uint32_t count) {
  OpenEntry* from = Find(source);
  OpenEntry* to = Find(destination);
  if (!disk.in_kernel_copy || from == nullptr || to == nullptr) return false;
  if (from->mode == OPEN_EXCLUSIVE_CREATE || to->mode == OPEN_SHARED_READ) return false;
  if (!Record("CopyInKernel " + from->path + " " + to->path + " " + std::to_string(count))) {
    return false;
  }
  const std::string bytes = disk.files[from->path];
  const std::uint64_t left = from->position < bytes.size() ? bytes.size() - from->position : 0;
  const std::uint32_t copied =
      static_cast<std::uint32_t>(std::min<std::uint64_t>({left, count, disk.kernel_copy_limit}));
  // Stored at the destination's position, which moves only when all arrived.
  const std::uint64_t at = to->position;
  Store(to, bytes.data() + from->position, copied);
  to->position = at;
  if (copied != count) return false;
  from->position += count;
  to->position += count;
  return true;
}

bool EndFile(FileRef file) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr || entry->mode == OPEN_SHARED_READ) return false;
  if (!Record("EndFile " + entry->path)) return false;
  disk.files[entry->path].resize(entry->position, '\0');
  return true;
}

bool FileLength(FileRef file, std::uint64_t* length) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr) return false;
  *length = disk.files[entry->path].size();
  return true;
}

bool FlushFile(FileRef file) {
  OpenEntry* entry = Find(file);
  return entry != nullptr && Record("Flush " + entry->path);
}

void CloseFile(FileRef file) {
  OpenEntry* entry = Find(file);
  if (entry == nullptr) return;
  Record("Close " + entry->path);
  entry->open = false;
}

bool ChangeFolder(const char* path, std::size_t trusted) {
  if (!Record(std::string("ChangeFolder ") + path)) return false;
  std::string folder = path;
  if (folder.size() > 1 && folder.back() == Separator()) folder.pop_back();
  if (!disk.windows) folder = Normalise(folder);
  // As the real layers: levels after the trusted head must not lead out of it.
  if (trusted != 0 && std::strlen(path) > trusted &&
      (folder + Separator()).compare(0, trusted, path, trusted) != 0) return false;
  if (disk.folders.count(folder) == 0) return false;
  disk.current = folder;
  return true;
}

bool MakeFolder(const char* name) {
  if (!Record(std::string("MakeFolder ") + name)) return false;
  if (name[0] == '\0') return false;
  std::string base = disk.current;
  if (base.back() != Separator()) base += Separator();
  std::string folder = base + name;
  if (disk.folders.count(folder) != 0 || disk.files.count(folder) != 0) return false;
  disk.folders.insert(folder);
  return true;
}
