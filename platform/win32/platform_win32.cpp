// Win32 implementation of the OS layer. Both '\' and '/' split levels, paths
// may start with a drive or a network share, and share modes come from CreateFileA.
//
// Below the folder the user chose, nothing is opened by path: the layer holds a
// handle to that folder and opens each level relative to its parent's handle
// (NtCreateFile with a root directory), then checks the handle it got against
// the parent's own listing. A file is created only as a new one; an existing
// one is checked by its handle and its final name. A name exchanged for a link
// while a run goes on then cannot lead it out of the folder.
#include <windows.h>
#include <winternl.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/names_win32.h"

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

using win32::Level;
using win32::LevelEnd;
using win32::Normalise;
using win32::ToLevel;

// The native calls, looked up in ntdll (always loaded) so the exe needs no
// import library beyond the system's own.
using CreateCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using ListCall = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                  FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

struct NativeCalls {
  CreateCall create = nullptr;
  ListCall list = nullptr;
};

template <typename Call>
Call Lookup(HMODULE module, const char* name) {
  // Through the generic function type, which converts to every other.
  using Generic = void (*)();
  return reinterpret_cast<Call>(reinterpret_cast<Generic>(GetProcAddress(module, name)));
}

const NativeCalls& Native() {
  static const NativeCalls calls = [] {
    NativeCalls found;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll != nullptr) {
      found.create = Lookup<CreateCall>(ntdll, "NtCreateFile");
      found.list = Lookup<ListCall>(ntdll, "NtQueryDirectoryFile");
    }
    return found;
  }();
  return calls;
}

constexpr NTSTATUS NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);

// What a held folder handle may do: list, be passed through, be looked at.
constexpr ACCESS_MASK FOLDER_ACCESS =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Others may read and write in a held folder, but not rename or remove it.
constexpr ULONG FOLDER_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens of an existing file while its folder keeps changing, before it is refused.
constexpr int EXISTING_TRIES = 3;

// Times the folder's listing must show an existing file as the very one opened.
constexpr int LISTING_CHECKS = 8;

// Room for a final name: a "\\?\UNC\" head on top of the longest path.
constexpr DWORD FINAL_CHARS = 2 * PATH_BYTES;

HANDLE Handle(FileRef file) { return reinterpret_cast<HANDLE>(file.value); }

// Opens `name` relative to the folder `root` with the native call, which
// neither trims nor resolves the name; nullptr on failure, `*status` says why.
HANDLE OpenBelow(HANDLE root, const wchar_t* name, USHORT length, ACCESS_MASK access, ULONG share,
                 ULONG disposition, ULONG options, NTSTATUS* status) {
  const NativeCalls& native = Native();
  *status = static_cast<NTSTATUS>(0xC0000002);  // not implemented
  if (native.create == nullptr) return nullptr;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name);
  text.Length = static_cast<USHORT>(length * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  *status = native.create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                          FILE_ATTRIBUTE_NORMAL, share, disposition,
                          options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  return NT_SUCCESS(*status) ? handle : nullptr;
}

// The entry `level` of `folder` as the folder's own listing shows it.
struct Entry {
  ULONG attributes = 0;
  LONGLONG id = 0;
};

// Reads the entry from a fresh handle to the folder: a listing keeps the name
// it was first asked for, so a held handle cannot be asked twice.
bool ListEntry(HANDLE folder, const Level& level, Entry* entry) {
  const NativeCalls& native = Native();
  if (native.list == nullptr) return false;
  NTSTATUS status;
  HANDLE listing = OpenBelow(folder, L"", 0, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             FILE_OPEN, FILE_DIRECTORY_FILE, &status);
  if (listing == nullptr) return false;
  alignas(LONGLONG) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFORMATION) +
                                         PATH_BYTES * sizeof(wchar_t)];
  UNICODE_STRING mask;
  mask.Buffer = const_cast<wchar_t*>(level.text);
  mask.Length = static_cast<USHORT>(level.length * sizeof(wchar_t));
  mask.MaximumLength = mask.Length;
  IO_STATUS_BLOCK io{};
  status = native.list(listing, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                       FileIdBothDirectoryInformation, TRUE, &mask, TRUE);
  CloseHandle(listing);
  if (!NT_SUCCESS(status)) return false;
  const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(buffer);
  // The listing may match a short name; only the name itself counts.
  const int length = static_cast<int>(found->FileNameLength / sizeof(wchar_t));
  if (CompareStringOrdinal(found->FileName, length, level.text, level.length, TRUE) !=
      CSTR_EQUAL) {
    return false;
  }
  entry->attributes = found->FileAttributes;
  entry->id = found->FileId.QuadPart;
  return true;
}

// True when `handle`, opened as the level `level` below `folder`, is that
// folder's own entry of that name, a real folder and no link. Windows never
// follows a link opened as a reparse point; Wine follows one on the Linux side
// even so, and reports the handle as what the link led to. The folder's
// listing still shows a link to a folder as a reparse point, and any other
// entry by its own identity: a level exchanged for a link around the open is
// either a reparse point there or another folder than the one opened.
bool IsOwnFolder(HANDLE folder, const Level& level, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  const DWORD attributes = information.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  Entry entry;
  if (!ListEntry(folder, level, &entry)) return false;
  if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  const LONGLONG id = static_cast<LONGLONG>(
      (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
  // File systems without file ids (FAT) list none; they have no links either.
  return entry.id == 0 || entry.id == id;
}

// True when the OS's own name for `file` is that of `folder` followed by
// `level`. Wine follows a link to a file even when asked not to, and lists it
// as the file it leads to; the final name, which it resolves when it opens the
// file, still tells where the link led.
bool IsNamedBelow(HANDLE folder, const Level& level, HANDLE file) {
  wchar_t folder_name[FINAL_CHARS];
  wchar_t file_name[FINAL_CHARS];
  DWORD folder_length = GetFinalPathNameByHandleW(folder, folder_name, FINAL_CHARS, FILE_NAME_OPENED);
  DWORD file_length = GetFinalPathNameByHandleW(file, file_name, FINAL_CHARS, FILE_NAME_OPENED);
  if (folder_length == 0 || folder_length >= FINAL_CHARS || file_length == 0 ||
      file_length >= FINAL_CHARS) {
    return false;
  }
  if (folder_name[folder_length - 1] == L'\\') --folder_length;  // a drive root keeps its '\'
  if (file_length != folder_length + 1 + level.length || file_name[folder_length] != L'\\') {
    return false;
  }
  const int head = static_cast<int>(folder_length);
  return CompareStringOrdinal(file_name, head, folder_name, head, TRUE) == CSTR_EQUAL &&
         CompareStringOrdinal(file_name + folder_length + 1, level.length, level.text,
                              level.length, TRUE) == CSTR_EQUAL;
}

// The folder the user chose, opened once per run: every confined open and
// folder change starts from this handle. A folder put in its place under the
// same name during the run is not followed.
struct TrustedFolder {
  char path[PATH_BYTES];
  std::size_t length = 0;
  HANDLE handle = nullptr;
};
TrustedFolder trusted_folder;

// The layer's current folder, the one MakeFolder creates in.
HANDLE current_folder = nullptr;

// Opens a folder by its path, as the user's own path is opened.
HANDLE OpenFolderByPath(const char* path) {
  HANDLE folder = CreateFileA(path, FOLDER_ACCESS, FOLDER_SHARE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(folder, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(folder);
    return nullptr;
  }
  return folder;
}

// The handle of the first `trusted` bytes of `path`, opened on first use. The
// caller must not close it.
HANDLE OpenTrusted(const char* path, std::size_t trusted) {
  if (trusted_folder.handle != nullptr && trusted_folder.length == trusted &&
      std::memcmp(trusted_folder.path, path, trusted) == 0) {
    return trusted_folder.handle;
  }
  char head[PATH_BYTES];
  std::memcpy(head, path, trusted);
  head[trusted] = '\0';
  HANDLE folder = OpenFolderByPath(head);
  if (folder == nullptr) return nullptr;
  if (trusted_folder.handle != nullptr && trusted_folder.handle != current_folder) {
    CloseHandle(trusted_folder.handle);
  }
  std::memcpy(trusted_folder.path, head, trusted + 1);
  trusted_folder.length = trusted;
  trusted_folder.handle = folder;
  return folder;
}

// Closes a folder handle unless it is one the layer keeps.
void ReleaseFolder(HANDLE folder) {
  if (folder != nullptr && folder != trusted_folder.handle && folder != current_folder) {
    CloseHandle(folder);
  }
}

// Opens the folder level `name` (of `length` bytes) below `parent`; nullptr
// unless it is a real folder and no link.
HANDLE OpenLevel(HANDLE parent, const char* name, std::size_t length) {
  Level level;
  if (!ToLevel(name, length, &level)) return nullptr;
  NTSTATUS status;
  HANDLE folder = OpenBelow(parent, level.text, level.length, FOLDER_ACCESS, FOLDER_SHARE,
                            FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &status);
  if (folder == nullptr) return nullptr;
  if (!IsOwnFolder(parent, level, folder)) {
    CloseHandle(folder);
    return nullptr;
  }
  return folder;
}

// Walks the levels of the normalised `path` from its first `trusted` bytes up
// to `end`, each from its parent's handle. The result may be a kept handle:
// give it back with ReleaseFolder.
HANDLE OpenFolderConfined(const char* path, std::size_t trusted, std::size_t end) {
  HANDLE folder = OpenTrusted(path, trusted);
  const char* p = path + trusted;
  while (folder != nullptr && p < path + end) {
    const char* level_end = LevelEnd(p);
    if (level_end > path + end) level_end = path + end;
    HANDLE next = OpenLevel(folder, p, static_cast<std::size_t>(level_end - p));
    ReleaseFolder(folder);
    folder = next;
    p = *level_end == '\0' ? level_end : level_end + 1;
  }
  return folder;
}

// The folder's change time, which renaming, adding or removing one of its
// entries moves.
bool ChangeTimeOf(HANDLE folder, LONGLONG* time) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(folder, FileBasicInfo, &basic, sizeof basic)) return false;
  *time = basic.ChangeTime.QuadPart;
  return true;
}

// Opens the existing file `level` below `folder`, as itself and never through
// a link, and refuses it unless it is a plain disk file of that folder that
// may be opened in `mode`. `*settled` is false when the folder changed while
// the file was opened and checked: what was checked may not be what was opened.
HANDLE OpenExisting(HANDLE folder, const Level& level, ACCESS_MASK access, ULONG share,
                    OpenMode mode, bool* settled) {
  *settled = true;
  LONGLONG before = 0;
  if (!ChangeTimeOf(folder, &before)) return nullptr;
  NTSTATUS status;
  HANDLE handle = OpenBelow(folder, level.text, level.length, access, share, FILE_OPEN,
                            FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, &status);
  if (handle == nullptr) return nullptr;
  BY_HANDLE_FILE_INFORMATION information;
  bool ok = GetFileType(handle) == FILE_TYPE_DISK &&
            GetFileInformationByHandle(handle, &information) != 0 &&
            (information.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  // The attribute binds every writer, even where the OS lets a privileged
  // account past it (root under Wine).
  if (ok && mode != OPEN_SHARED_READ) {
    ok = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  // A planted hard link would carry the bytes written here to a file elsewhere.
  if (ok && mode == OPEN_EXCLUSIVE_CREATE) ok = information.nNumberOfLinks <= 1;
  ok = ok && IsNamedBelow(folder, level, handle);
  // Wine lists a link to a file as the file it leads to, so one look cannot tell
  // them apart; but a handle that went through a link exchanged in and out around
  // the open is another file than the one listed whenever the real one is back.
  // Each look catches such a handle at least half the time an exchanger runs.
  if (ok) {
    const LONGLONG id = static_cast<LONGLONG>(
        (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
    for (int look = 0; ok && look < LISTING_CHECKS; ++look) {
      Entry entry;
      ok = ListEntry(folder, level, &entry) && (entry.id == 0 || entry.id == id);
    }
  }
  // Wine resolves the final name only after its open: a link exchanged in for
  // the open and out again before that leaves the right name on a handle to a
  // file elsewhere. Each exchange renames entries of the folder and so moves
  // its change time, which a Linux host gives a new value for every change
  // after it was read.
  LONGLONG after = 0;
  if (ok && (!ChangeTimeOf(folder, &after) || after != before)) {
    ok = false;
    *settled = false;
  }
  if (!ok) {
    CloseHandle(handle);
    return nullptr;
  }
  return handle;
}

// Opens the file `level` below `folder` in `mode`. A file is created only as
// a new one, which never follows a link; an existing one goes to OpenExisting.
// Nothing is emptied: the caller cuts the file with EndFile.
bool OpenFileBelow(HANDLE folder, const char* name, std::size_t length, OpenMode mode,
                   FileRef* file) {
  Level level;
  if (!ToLevel(name, length, &level)) return false;
  ACCESS_MASK access = FILE_GENERIC_READ;
  ULONG share = 0;
  switch (mode) {
    case OPEN_SHARED_READ: share = FILE_SHARE_READ; break;
    case OPEN_EXCLUSIVE_UPDATE: access = FILE_GENERIC_READ | FILE_GENERIC_WRITE; break;
    case OPEN_EXCLUSIVE_CREATE: access = FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES; break;
  }
  HANDLE handle = nullptr;
  if (mode == OPEN_EXCLUSIVE_CREATE) {
    NTSTATUS status;
    handle = OpenBelow(folder, level.text, level.length, access, share, FILE_CREATE,
                       FILE_NON_DIRECTORY_FILE, &status);
    if (handle == nullptr && status != NAME_COLLISION) return false;
  }
  // Another program adding a file beside this one also changes the folder: a
  // few more tries tell that from a name kept changing.
  bool settled = false;
  for (int attempt = 0; handle == nullptr && !settled && attempt < EXISTING_TRIES; ++attempt) {
    handle = OpenExisting(folder, level, access, share, mode, &settled);
  }
  if (handle == nullptr) return false;
  file->value = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

// Opens `path` in `mode` by its path, refusing anything but a plain disk file.
bool OpenByPath(const char* path, OpenMode mode, FileRef* file) {
  DWORD access = GENERIC_READ;
  DWORD share = 0;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OPEN_SHARED_READ: share = FILE_SHARE_READ; break;
    case OPEN_EXCLUSIVE_UPDATE: access = GENERIC_READ | GENERIC_WRITE; break;
    case OPEN_EXCLUSIVE_CREATE:
      access = GENERIC_WRITE;
      // An existing file is written over in place, never emptied: EndFile cuts it.
      disposition = OPEN_ALWAYS;
      break;
  }
  HANDLE handle = CreateFileA(path, access, share, nullptr, disposition, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool ok = GetFileType(handle) == FILE_TYPE_DISK &&
            GetFileInformationByHandle(handle, &information) != 0 &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (ok && access != GENERIC_READ) {
    ok = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  if (!ok) {
    CloseHandle(handle);
    return false;
  }
  file->value = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

// Normalises `path` into `normal` and checks that it still lies below its
// first `trusted` bytes, which end in a separator.
bool NormaliseConfined(const char* path, std::size_t trusted, char* normal) {
  if (trusted == 0 || trusted >= PATH_BYTES || !IsPathSeparator(path[trusted - 1])) return false;
  if (!Normalise(path, normal)) return false;
  return std::strlen(normal) >= trusted && std::memcmp(normal, path, trusted) == 0;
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
  return OpenByPath(path, mode, file);
}

bool OpenConfined(const char* path, std::size_t trusted, OpenMode mode, FileRef* file) {
  char normal[PATH_BYTES];
  if (!NormaliseConfined(path, trusted, normal)) return false;
  const char* name = normal + trusted;
  for (const char* end = LevelEnd(name); *end != '\0'; end = LevelEnd(name)) name = end + 1;
  if (*name == '\0') return false;  // it ends in a separator: a folder, not a file
  const std::size_t name_at = static_cast<std::size_t>(name - normal);
  HANDLE folder = OpenFolderConfined(normal, trusted, name_at);
  if (folder == nullptr) return false;
  const bool ok = OpenFileBelow(folder, name, std::strlen(name), mode, file);
  ReleaseFolder(folder);
  return ok;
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
  HANDLE folder = nullptr;
  if (trusted == 0 || std::strlen(path) < trusted) {
    // The user's own folder or one of its ancestors.
    folder = OpenFolderByPath(path);
  } else {
    char normal[PATH_BYTES];
    if (!NormaliseConfined(path, trusted, normal)) return false;
    folder = OpenFolderConfined(normal, trusted, std::strlen(normal));
  }
  if (folder == nullptr) return false;
  HANDLE previous = current_folder;
  current_folder = folder;
  ReleaseFolder(previous);
  return true;
}

bool MakeFolder(const char* name) {
  // Only a bare name, made in the held folder.
  Level level;
  if (current_folder == nullptr || *LevelEnd(name) != '\0') return false;
  if (!ToLevel(name, std::strlen(name), &level)) return false;
  NTSTATUS status;
  HANDLE made = OpenBelow(current_folder, level.text, level.length, FOLDER_ACCESS, FOLDER_SHARE,
                          FILE_CREATE, FILE_DIRECTORY_FILE, &status);
  if (made == nullptr) return false;
  CloseHandle(made);
  return true;
}
