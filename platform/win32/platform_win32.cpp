// Win32 implementation of the OS layer. Both '\' and '/' split levels, paths
// may start with a drive or a network share, and share modes come from CreateFileA.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

char FolderSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

std::size_t RootLength(const char* path) {
  if (path[0] != '\0' && path[1] == ':') return 2;
  if (!IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return 0;
  // "\\server\share": both names belong to the root, neither is made by the walk.
  std::size_t at = 2;
  while (path[at] != '\0' && !IsPathSeparator(path[at])) ++at;
  if (path[at] == '\0') return at;
  ++at;
  while (path[at] != '\0' && !IsPathSeparator(path[at])) ++at;
  return at;
}

namespace {

// Names the OS turns into devices whatever folder they stand in.
constexpr const char* RESERVED_STEMS[] = {"CON", "PRN", "AUX", "NUL"};
constexpr const char* NUMBERED_STEMS[] = {"COM", "LPT"};

// Room for a final name: a "\\?\UNC\" head on top of the longest path.
constexpr DWORD FINAL_BYTES = 2 * PATH_BYTES;

HANDLE Handle(FileRef file) { return reinterpret_cast<HANDLE>(file.value); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares ignoring ASCII case; `other` is taken as already upper-case unless `fold_both`.
bool SameLetters(const char* text, const char* other, std::size_t length, bool fold_both = false) {
  for (std::size_t i = 0; i < length; ++i) {
    if (Upper(text[i]) != (fold_both ? Upper(other[i]) : other[i])) return false;
  }
  return true;
}

// True when the text before the first '.', trailing spaces dropped, names a device.
bool IsReservedStem(const char* level, std::size_t length) {
  std::size_t stem = 0;
  while (stem < length && level[stem] != '.') ++stem;
  while (stem > 0 && level[stem - 1] == ' ') --stem;
  if (stem == 3) {
    for (const char* name : RESERVED_STEMS) {
      if (SameLetters(level, name, 3)) return true;
    }
  }
  if (stem == 4 && level[3] >= '1' && level[3] <= '9') {
    for (const char* name : NUMBERED_STEMS) {
      if (SameLetters(level, name, 3)) return true;
    }
  }
  return false;
}

// A level the OS would not store under the name given: a stream (':'), a
// name it silently trims (trailing '.' or ' '), or a device.
bool IsBadLevel(const char* level, std::size_t length) {
  if (length == 0) return false;
  if (level[0] == '.' && (length == 1 || (length == 2 && level[1] == '.'))) return false;
  if (std::memchr(level, ':', length) != nullptr) return true;
  if (level[length - 1] == '.' || level[length - 1] == ' ') return true;
  return IsReservedStem(level, length);
}

// The first separator at or after `p`, or its NUL; the trail byte of a
// double-byte character is never taken for one.
const char* LevelEnd(const char* p) {
  while (*p != '\0' && !IsPathSeparator(*p)) {
    p += IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
  }
  return p;
}

// True when any level of `text` is one IsBadLevel refuses.
bool HasBadLevel(const char* text) {
  for (const char* start = text;;) {
    const char* end = LevelEnd(start);
    if (IsBadLevel(start, static_cast<std::size_t>(end - start))) return true;
    if (*end == '\0') return false;
    start = end + 1;
  }
}

// GetFullPathNameA into a buffer of PATH_BYTES; false unless it fits.
bool FullForm(const char* path, char* full) {
  char* file_part = nullptr;
  DWORD length = GetFullPathNameA(path, PATH_BYTES, full, &file_part);
  return length >= 1 && length < PATH_BYTES;
}

// True when each level of `full` from `trusted` up to `end` exists and is a
// real folder, not a link or junction that could lead elsewhere.
bool LevelsAreFolders(const char* full, std::size_t trusted, std::size_t end) {
  char prefix[PATH_BYTES];
  for (std::size_t at = trusted; at < end; ++at) {
    if (full[at] != '\\' && at + 1 != end) continue;
    std::size_t length = full[at] == '\\' ? at : at + 1;
    if (length <= trusted) continue;
    std::memcpy(prefix, full, length);
    prefix[length] = '\0';
    DWORD attributes = GetFileAttributesA(prefix);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  }
  return true;
}

// The OS's own name for what `handle` reaches, in `name` of FINAL_BYTES.
bool FinalName(HANDLE handle, char* name) {
  DWORD length = GetFinalPathNameByHandleA(handle, name, FINAL_BYTES, FILE_NAME_OPENED);
  return length > 0 && length < FINAL_BYTES;
}

// True when `handle` reaches exactly the file the levels of `full` after its
// first `trusted` bytes name: some systems follow a link to a file without
// reporting it as one, but its final name still tells where it led.
bool ReachesNamedFile(HANDLE handle, const char* full, std::size_t trusted) {
  char folder[PATH_BYTES];
  std::memcpy(folder, full, trusted);
  folder[trusted] = '\0';
  HANDLE top = CreateFileA(folder, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (top == INVALID_HANDLE_VALUE) return false;
  char top_name[FINAL_BYTES];
  char file_name[FINAL_BYTES];
  bool named = FinalName(top, top_name) && FinalName(handle, file_name);
  CloseHandle(top);
  if (!named) return false;
  std::size_t length = std::strlen(top_name);
  if (length > 0 && top_name[length - 1] == '\\') --length;  // a drive root keeps its '\'
  if (std::strncmp(file_name, top_name, length) != 0 || file_name[length] != '\\') return false;
  // The tail as the file system spells it may differ from ours in ASCII case only.
  const char* tail = full + trusted;
  const char* got = file_name + length + 1;
  const std::size_t tail_length = std::strlen(tail);
  return std::strlen(got) == tail_length && SameLetters(got, tail, tail_length, true);
}

// Opens `path` in `mode`, refusing anything but a plain disk file. A confined
// open (trusted > 0) never follows a link and never empties a file with a second name.
bool OpenChecked(const char* path, OpenMode mode, std::size_t trusted, FileRef* file) {
  const bool confined = trusted > 0;
  DWORD access = GENERIC_READ;
  DWORD share = 0;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OPEN_SHARED_READ: share = FILE_SHARE_READ; break;
    case OPEN_EXCLUSIVE_UPDATE: access = GENERIC_READ | GENERIC_WRITE; break;
    case OPEN_EXCLUSIVE_CREATE:
      access = GENERIC_WRITE;
      // Nothing is emptied before the checks below have passed.
      disposition = OPEN_ALWAYS;
      break;
  }
  DWORD flags = confined ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  HANDLE handle = CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool ok = GetFileType(handle) == FILE_TYPE_DISK &&
            GetFileInformationByHandle(handle, &information) != 0 &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // The attribute binds every writer, even where the OS lets a privileged
  // account past it (root under Wine).
  if (ok && access != GENERIC_READ) {
    ok = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  if (ok && confined) {
    ok = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    // A planted hard link would carry the bytes written here to a file elsewhere.
    if (ok && mode == OPEN_EXCLUSIVE_CREATE) ok = information.nNumberOfLinks <= 1;
    if (ok) ok = ReachesNamedFile(handle, path, trusted);
  }
  if (ok && mode == OPEN_EXCLUSIVE_CREATE) {
    ok = SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(handle) != 0;
  }
  if (!ok) {
    CloseHandle(handle);
    return false;
  }
  file->value = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

}  // namespace

bool FullPath(const char* argument, char* out, std::size_t capacity) {
  char full[PATH_BYTES];
  DWORD length = 0;
  if (argument[0] == '\0') {
    length = GetCurrentDirectoryA(PATH_BYTES, full);
  } else {
    char* file_part = nullptr;
    length = GetFullPathNameA(argument, PATH_BYTES, full, &file_part);
  }
  // Too small a buffer makes both return the size needed, NUL included.
  if (length == 0 || length + 1 > PATH_BYTES || length + 1 > capacity) return false;
  std::memcpy(out, full, length + 1);
  return true;
}

bool OpenPath(const char* path, OpenMode mode, FileRef* file) {
  return OpenChecked(path, mode, 0, file);
}

bool OpenConfined(const char* path, std::size_t trusted, OpenMode mode, FileRef* file) {
  if (trusted == 0 || trusted >= PATH_BYTES || std::strlen(path) <= trusted) return false;
  if (!IsPathSeparator(path[trusted - 1])) return false;
  // The raw name: the full form would already have trimmed dots and spaces.
  if (HasBadLevel(path + trusted)) return false;
  char full[PATH_BYTES];
  if (!FullForm(path, full)) return false;
  std::size_t length = std::strlen(full);
  if (length <= trusted || std::memcmp(full, path, trusted) != 0) return false;
  std::size_t name_at = length;
  while (name_at > trusted && full[name_at - 1] != '\\') --name_at;
  if (name_at == length) return false;  // a folder, not a file
  if (!LevelsAreFolders(full, trusted, name_at)) return false;
  DWORD attributes = GetFileAttributesA(full);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  return OpenChecked(full, mode, trusted, file);
}

std::int64_t SetPosition(FileRef file, std::int64_t distance, MoveMethod method) {
  DWORD how = method == MOVE_BEGIN ? FILE_BEGIN : method == MOVE_CURRENT ? FILE_CURRENT : FILE_END;
  const std::uint64_t bits = static_cast<std::uint64_t>(distance);
  LONG high = static_cast<LONG>(static_cast<DWORD>(bits >> 32));
  SetLastError(0);
  DWORD low = SetFilePointer(Handle(file), static_cast<LONG>(static_cast<DWORD>(bits)), &high, how);
  // A low half of 0xFFFFFFFF is a real position unless an error was set with it.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) |
                                   low);
}

std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(Handle(file), static_cast<char*>(buffer) + done, count - done, &got, nullptr)) {
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(Handle(file), static_cast<const char*>(buffer) + done, count - done, &put,
                   nullptr)) {
      break;
    }
    if (put == 0) break;
    done += put;
  }
  return done;
}

std::uint32_t WriteOnce(FileRef file, const void* buffer, std::uint32_t count) {
  DWORD put = 0;
  if (!WriteFile(Handle(file), buffer, count, &put, nullptr)) return 0;
  return put;
}

// No copy inside the OS here: every chunk goes through the caller's buffer.
bool CopyInKernel(FileRef, FileRef, std::uint32_t) { return false; }

bool EndFile(FileRef file) { return SetEndOfFile(Handle(file)) != 0; }

bool FileLength(FileRef file, std::uint64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle(file), &size)) return false;
  *length = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool FlushFile(FileRef file) { return FlushFileBuffers(Handle(file)) != 0; }

void CloseFile(FileRef file) {
  if (IsOpen(file)) CloseHandle(Handle(file));
}

bool ChangeFolder(const char* path, std::size_t trusted) {
  if (trusted == 0 || std::strlen(path) <= trusted) return SetCurrentDirectoryA(path) != 0;
  if (trusted >= PATH_BYTES || HasBadLevel(path + trusted)) return false;
  char full[PATH_BYTES];
  if (!FullForm(path, full)) return false;
  std::size_t length = std::strlen(full);
  if (length < trusted || std::memcmp(full, path, trusted) != 0) return false;
  if (!LevelsAreFolders(full, trusted, length)) return false;
  return SetCurrentDirectoryA(full) != 0;
}

bool MakeFolder(const char* name) {
  // Only a bare name: "D:x" would land in another drive's current folder.
  if (name[0] == '\0' || *LevelEnd(name) != '\0' || HasBadLevel(name)) return false;
  return CreateDirectoryA(name, nullptr) != 0;
}
