// Win32 implementation of the OS layer. Both '\' and '/' split levels, paths
// may start with a drive or a network share, and share modes come from CreateFileA.
//
// Below the output folder nothing is opened by path: the layer holds a handle
// to that folder and opens each level relative to the one above it with the
// native call, asking for the level itself rather than where a reparse point
// would lead. That holds for creates too: Windows acts on a reparse point at
// the name before it looks at the disposition, so a create without
// FILE_OPEN_REPARSE_POINT where a dangling link stands would make the link's
// target, wherever it points. With it, the create collides with the link.
// A level or file that is a link of any kind (a name surrogate: symbolic link,
// junction, mount point) is refused; other reparse points (cloud placeholders,
// deduplicated files) are ordinary files here, reopened as SettleReparsePoint says.
#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/nt_win32.h"
#include "platform/win32/wine_win32.h"

char FolderSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

std::size_t RootLength(const char* path) {
  if (path[0] != '\0' && path[1] == ':') return 2;
  if (!IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return 0;
  // "\\server\share": both names belong to the root, neither is made by the walk.
  const char* server_end = LevelEnd(path + 2);
  if (*server_end == '\0') return static_cast<std::size_t>(server_end - path);
  return static_cast<std::size_t>(LevelEnd(server_end + 1) - path);
}

namespace {

using win32::Level;
using win32::OpenBelow;
using win32::ToLevel;

// What a folder handle is asked for: passing through, and its attributes.
constexpr ACCESS_MASK FOLDER_ACCESS = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// Others may read and write in a held folder, but not rename or remove it.
constexpr ULONG FOLDER_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE Handle(FileRef file) { return reinterpret_cast<HANDLE>(file.value); }
HANDLE Handle(FolderRef folder) { return reinterpret_cast<HANDLE>(folder.value); }

// Says why, when the caller asked: `text`, or the system's words for `error`.
bool Refuse(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
  return false;
}
bool RefuseWithError(std::string* reason, DWORD error) {
  if (reason == nullptr) return false;
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, text, sizeof text, nullptr);
  // The system's text ends in a line end, and sometimes in a full stop.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  *reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  return false;
}

// As RefuseWithError, for a status of the native calls.
bool RefuseWithStatus(std::string* reason, NTSTATUS status) {
  if (reason == nullptr) return false;
  using ToError = ULONG(NTAPI*)(NTSTATUS);
  static const ToError to_error = win32::NtdllRoutine<ToError>("RtlNtStatusToDosError");
  return RefuseWithError(reason, to_error != nullptr ? to_error(status) : ERROR_GEN_FAILURE);
}

// What a failed native open says about the name.
OpenResult ResultOf(NTSTATUS status) {
  switch (status) {
    case win32::STATUS_NAME_NOT_FOUND_:
    case win32::STATUS_PATH_NOT_FOUND_:
    case win32::STATUS_NOT_A_DIRECTORY_: return OPEN_MISSING;
    case win32::STATUS_SHARING_VIOLATION_: return OPEN_HELD;
    default: return OPEN_REFUSED;
  }
}

// ResultOf, saying why in `*reason`.
OpenResult FailedOpen(NTSTATUS status, std::string* reason) {
  RefuseWithStatus(reason, status);
  return ResultOf(status);
}

// The file's identity on its volume, exact on every file system.
bool IdOf(HANDLE handle, FILE_ID_INFO* id) {
  return GetFileInformationByHandleEx(handle, FileIdInfo, id, sizeof *id) != 0;
}

bool SameFile(HANDLE a, HANDLE b) {
  FILE_ID_INFO first;
  FILE_ID_INFO second;
  return IdOf(a, &first) && IdOf(b, &second) &&
         first.VolumeSerialNumber == second.VolumeSerialNumber &&
         std::memcmp(&first.FileId, &second.FileId, sizeof first.FileId) == 0;
}

// Checks what a handle opened with FILE_OPEN_REPARSE_POINT got. A name
// surrogate is a link and refused. Any other reparse point is an ordinary
// file or folder whose content its filter supplies only when it is opened
// normally: `*handle` is then replaced by such an open, the one open of the
// layer made without FILE_OPEN_REPARSE_POINT. It only opens what stands at
// the name (FILE_OPEN), so it creates nothing; and it is kept only when it is
// the very file first opened as itself, by volume and 128-bit file id. A link
// put at the name in between would give a handle to another file, closed unused.
OpenResult SettleReparsePoint(HANDLE folder, const Level& level, ACCESS_MASK access, ULONG share,
                              ULONG options, HANDLE* handle, ULONG* attributes,
                              std::string* reason) {
  ULONG tag = 0;
  if (!win32::QueryTag(*handle, attributes, &tag)) {
    RefuseWithError(reason, GetLastError());
    return OPEN_REFUSED;
  }
  if ((*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return OPEN_DONE;
  if (IsReparseTagNameSurrogate(tag)) {
    Refuse(reason, "a link (symbolic link, junction or mount point), which is never followed");
    return OPEN_REFUSED;
  }
  // The first handle must go before the normal open, which may share nothing
  // with it. Attribute access meets no share mode, so this one can be had
  // beside it and the normal open alike: it stops no rename, but while it is
  // open the file it names exists and keeps its id, so the comparisons below
  // are with the file first opened and never with a later one given its id.
  NTSTATUS status;
  HANDLE pin = OpenBelow(folder, level, FILE_READ_ATTRIBUTES, FOLDER_SHARE, FILE_OPEN,
                         options | FILE_OPEN_REPARSE_POINT, &status);
  if (pin == nullptr) {
    RefuseWithStatus(reason, status);
    return OPEN_REFUSED;
  }
  OpenResult result = SameFile(pin, *handle) ? OPEN_DONE : OPEN_REFUSED;
  if (result != OPEN_DONE) Refuse(reason, "it was replaced while it was being opened");
  CloseHandle(*handle);
  *handle = nullptr;
  if (result == OPEN_DONE) {
    *handle = OpenBelow(folder, level, access, share, FILE_OPEN, options, &status);
    if (*handle == nullptr) {
      result = FailedOpen(status, reason);
    } else if (!SameFile(pin, *handle)) {
      CloseHandle(*handle);
      *handle = nullptr;
      Refuse(reason, "it was replaced while it was being opened");
      result = OPEN_REFUSED;
    }
  }
  CloseHandle(pin);
  return result;
}

// Opens the folder `level` inside `parent` for passing through, as itself: a
// link there is refused, and no handle that came through one is kept.
OpenResult OpenLevel(HANDLE parent, const char* name, std::size_t length, HANDLE* folder,
                     std::string* reason) {
  Level level;
  if (!ToLevel(name, length, &level)) {
    Refuse(reason, "a level of the name is one Windows does not allow");
    return OPEN_BAD_NAME;
  }
  NTSTATUS status;
  const ULONG options = FILE_DIRECTORY_FILE;
  *folder = OpenBelow(parent, level, FOLDER_ACCESS, FOLDER_SHARE, FILE_OPEN,
                      options | FILE_OPEN_REPARSE_POINT, &status);
  if (*folder == nullptr) return FailedOpen(status, reason);
  ULONG attributes = 0;
  OpenResult result = SettleReparsePoint(parent, level, FOLDER_ACCESS, FOLDER_SHARE, options,
                                         folder, &attributes, reason);
  if (result == OPEN_DONE && wine::Active() && !wine::ConfirmsLevel(parent, level, *folder)) {
    Refuse(reason, "a level on the way is not the folder its name shows");
    result = OPEN_REFUSED;
  }
  if (result != OPEN_DONE && *folder != nullptr) {
    CloseHandle(*folder);
    *folder = nullptr;
  }
  return result;
}

// Enters the levels of the first `length` bytes of `path` (relative,
// '\'-joined) one by one from `folder`; `*inside` is then the last of them.
// The caller closes `*inside` unless it is `folder`.
OpenResult EnterLevels(HANDLE folder, const char* path, std::size_t length, HANDLE* inside,
                       std::string* reason) {
  *inside = folder;
  const char* end = path + length;
  for (const char* p = path; p < end;) {
    const char* level_end = LevelEnd(p);
    if (level_end > end) level_end = end;
    HANDLE next = nullptr;
    const OpenResult result =
        OpenLevel(*inside, p, static_cast<std::size_t>(level_end - p), &next, reason);
    if (*inside != folder) CloseHandle(*inside);
    if (result != OPEN_DONE) return result;
    *inside = next;
    p = level_end + 1;
  }
  return OPEN_DONE;
}

// How an existing file is opened: what OpenExisting needs, also when Wine's
// checks call it again.
struct ExistingOpen {
  HANDLE folder;
  const Level* level;
  ACCESS_MASK access;
  ULONG share;
  OpenMode mode;
  std::string* reason;
};

// Opens the existing file as itself, never keeping a handle that came through
// a link, and keeps it only when it is a plain file that may be opened in the mode.
OpenResult OpenExisting(void* context, HANDLE* handle) {
  const ExistingOpen& open = *static_cast<const ExistingOpen*>(context);
  NTSTATUS status;
  const ULONG options = FILE_NON_DIRECTORY_FILE;
  *handle = OpenBelow(open.folder, *open.level, open.access, open.share, FILE_OPEN,
                      options | FILE_OPEN_REPARSE_POINT, &status);
  if (*handle == nullptr) return FailedOpen(status, open.reason);
  ULONG attributes = 0;
  OpenResult result = SettleReparsePoint(open.folder, *open.level, open.access, open.share, options,
                                         handle, &attributes, open.reason);
  // The attribute binds every writer, even where the OS lets a privileged
  // account past it (root under Wine).
  if (result == OPEN_DONE && open.mode != OPEN_SHARED_READ &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Refuse(open.reason, "read-only");
    result = OPEN_REFUSED;
  }
  // A planted hard link would carry the bytes written here to a file elsewhere.
  if (result == OPEN_DONE && open.mode == OPEN_EXCLUSIVE_WRITE) {
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(*handle, FileStandardInfo, &standard, sizeof standard) ||
        standard.NumberOfLinks > 1) {
      Refuse(open.reason, "it has a second hard link");
      result = OPEN_REFUSED;
    }
  }
  if (result != OPEN_DONE && *handle != nullptr) {
    CloseHandle(*handle);
    *handle = nullptr;
  }
  return result;
}

// Opens the file `level` below `folder` in `mode`. A file is created only as
// a new one, and never through a link standing at its name; an existing one
// (or a link) goes to OpenExisting. Nothing is emptied: the caller cuts the
// file with EndFile.
OpenResult OpenFileBelow(HANDLE folder, const Level& level, OpenMode mode, HANDLE* handle,
                         std::string* reason) {
  ExistingOpen open{folder, &level, FILE_GENERIC_READ, 0, mode, reason};
  switch (mode) {
    case OPEN_SHARED_READ: open.share = FILE_SHARE_READ; break;
    case OPEN_EXCLUSIVE_UPDATE: open.access = FILE_GENERIC_READ | FILE_GENERIC_WRITE; break;
    case OPEN_EXCLUSIVE_WRITE: open.access = FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES; break;
  }
  if (mode == OPEN_EXCLUSIVE_WRITE) {
    NTSTATUS status;
    *handle = OpenBelow(folder, level, open.access, open.share, FILE_CREATE,
                        FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &status);
    if (*handle != nullptr) return OPEN_DONE;
    if (status != win32::STATUS_NAME_COLLISION_) return FailedOpen(status, reason);
  }
  OpenResult result = wine::Active()
                          ? wine::OpenExistingConfirmed(folder, level, OpenExisting, &open, handle)
                          : OpenExisting(&open, handle);
  if (result == OPEN_REFUSED && reason != nullptr && reason->empty()) {
    *reason = "not the file its name shows, or no plain file";
  }
  return result;
}

// Opens `path` in `mode` by its path, refusing anything but a plain disk file.
bool OpenByPath(const char* path, OpenMode mode, FileRef* file, std::string* reason) {
  DWORD access = GENERIC_READ;
  DWORD share = 0;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OPEN_SHARED_READ: share = FILE_SHARE_READ; break;
    case OPEN_EXCLUSIVE_UPDATE: access = GENERIC_READ | GENERIC_WRITE; break;
    case OPEN_EXCLUSIVE_WRITE:
      access = GENERIC_WRITE;
      // An existing file is written over in place, never emptied: EndFile cuts it.
      disposition = OPEN_ALWAYS;
      break;
  }
  HANDLE handle = CreateFileA(path, access, share, nullptr, disposition, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return RefuseWithError(reason, GetLastError());
  BY_HANDLE_FILE_INFORMATION information;
  bool ok = false;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    Refuse(reason, "not a file on a disk");
  } else if (!GetFileInformationByHandle(handle, &information)) {
    RefuseWithError(reason, GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Refuse(reason, "a folder, not a file");
  } else if (access != GENERIC_READ &&
             (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Refuse(reason, "read-only");
  } else {
    ok = true;
  }
  if (!ok) {
    CloseHandle(handle);
    return false;
  }
  file->value = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

}  // namespace

bool FullPath(const char* argument, char* out, std::size_t capacity, std::string* reason) {
  char full[PATH_BYTES];
  DWORD length = 0;
  if (argument[0] == '\0') {
    length = GetCurrentDirectoryA(PATH_BYTES, full);
  } else {
    char* file_part = nullptr;
    length = GetFullPathNameA(argument, PATH_BYTES, full, &file_part);
  }
  if (length == 0) return RefuseWithError(reason, GetLastError());
  // Too small a buffer makes both return the size needed, NUL included.
  if (length + 1 > PATH_BYTES || length + 1 > capacity) {
    return Refuse(reason, "longer than 259 bytes once made absolute");
  }
  std::memcpy(out, full, length + 1);
  return true;
}

bool OpenPath(const char* path, OpenMode mode, FileRef* file, std::string* reason) {
  return OpenByPath(path, mode, file, reason);
}

bool OpenFolder(const char* path, FolderRef* folder, std::string* reason) {
  HANDLE handle = CreateFileA(path, FOLDER_ACCESS | SYNCHRONIZE, FOLDER_SHARE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return RefuseWithError(reason, GetLastError());
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    return Refuse(reason, "not a folder");
  }
  folder->value = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

void CloseFolder(FolderRef folder) { CloseHandle(Handle(folder)); }

bool FolderRemoved(FolderRef folder) {
  FILE_STANDARD_INFO standard;
  if (GetFileInformationByHandleEx(Handle(folder), FileStandardInfo, &standard,
                                   sizeof standard) != 0 &&
      (standard.DeletePending || standard.NumberOfLinks == 0)) {
    return true;
  }
  return wine::Active() && wine::FolderGone(Handle(folder));
}

bool MakeFolderByPath(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

OpenResult OpenIn(FolderRef folder, const char* name, OpenMode mode, FileRef* file,
                  std::string* reason) {
  if (reason != nullptr) reason->clear();
  const char* last = LastLevel(name);
  Level level;
  if (!ToLevel(last, std::strlen(last), &level)) {
    Refuse(reason, "a name Windows does not allow");
    return OPEN_BAD_NAME;
  }
  HANDLE held = Handle(folder);
  HANDLE parent = nullptr;
  const std::size_t parent_length = last == name ? 0 : static_cast<std::size_t>(last - name - 1);
  OpenResult result = EnterLevels(held, name, parent_length, &parent, reason);
  if (result != OPEN_DONE) return result;
  HANDLE handle = nullptr;
  result = OpenFileBelow(parent, level, mode, &handle, reason);
  if (parent != held) CloseHandle(parent);
  if (result == OPEN_DONE) file->value = reinterpret_cast<std::intptr_t>(handle);
  return result;
}

bool MakeLevel(FolderRef parent, const char* name, FolderRef* level, std::string* reason) {
  const std::size_t length = std::strlen(name);
  Level converted;
  if (*LevelEnd(name) != '\0' || !ToLevel(name, length, &converted)) {
    return Refuse(reason, "a name Windows does not allow for a folder");
  }
  NTSTATUS status;
  // A folder made here is new and plain: it is held at once. Whatever stood
  // at the name already is entered as any level is.
  HANDLE made = OpenBelow(Handle(parent), converted, FOLDER_ACCESS, FOLDER_SHARE, FILE_CREATE,
                          FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &status);
  if (made == nullptr) {
    if (status != win32::STATUS_NAME_COLLISION_) return RefuseWithStatus(reason, status);
    if (OpenLevel(Handle(parent), name, length, &made, reason) != OPEN_DONE) return false;
  } else if (wine::Active() && !wine::ConfirmsLevel(Handle(parent), converted, made)) {
    CloseHandle(made);
    return Refuse(reason, "the folder made is not the one its name shows");
  }
  level->value = reinterpret_cast<std::intptr_t>(made);
  return true;
}

std::int64_t Seek(FileRef file, std::int64_t distance, MoveMethod method) {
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

std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count, std::string* reason) {
  std::uint32_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(Handle(file), static_cast<char*>(buffer) + done, count - done, &got, nullptr)) {
      RefuseWithError(reason, GetLastError());
      break;
    }
    if (got == 0) {
      Refuse(reason, "the file ends before the bytes asked for");
      break;
    }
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

std::uint32_t WriteSome(FileRef file, const void* buffer, std::uint32_t count) {
  // One write too large for the system's resources at once (a network share,
  // for one, refuses one of many megabytes on some versions) writes nothing:
  // a smaller one is tried, and the caller writes the rest.
  constexpr DWORD SMALLER_WRITE = 16 * 1024 * 1024;
  DWORD put = 0;
  if (WriteFile(Handle(file), buffer, count, &put, nullptr)) return put;
  const DWORD error = GetLastError();
  if (count <= SMALLER_WRITE ||
      (error != ERROR_NO_SYSTEM_RESOURCES && error != ERROR_WORKING_SET_QUOTA)) {
    return 0;
  }
  if (!WriteFile(Handle(file), buffer, SMALLER_WRITE, &put, nullptr)) return 0;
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

bool CloseFile(FileRef file) { return IsOpen(file) && CloseHandle(Handle(file)) != 0; }

