#include "platform/win32/wine_win32.h"

#include <winternl.h>

#include "platform/win32/nt_win32.h"

namespace wine {

namespace {

using ListCall = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                  FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

// Exports of ntdll that only Wine's has. Wine can be set to hide its version
// from programs that change their ways under it; that hides the first alone,
// and it must not switch these checks off. A test build hides it to show that.
constexpr const char* WINE_EXPORTS[] = {
#ifndef VORNITH_TEST_HIDE_WINE_VERSION
    "wine_get_version",
#endif
    "wine_server_call", "wine_unix_to_nt_file_name", "wine_nt_to_unix_file_name"};

// Times the folder's listing must show an existing file as the very one opened.
constexpr int LISTING_CHECKS = 8;

// Opens of an existing file while its folder keeps changing, and the first
// pause between them; each pause doubles, about a twentieth of a second in all:
// enough for a program that touches the folder now and then.
constexpr int EXISTING_TRIES = 6;
constexpr DWORD FIRST_PAUSE_MS = 2;

// A folder that never stands still (another program churning in it without
// rest, or someone exchanging names on purpose) would make every file wait out
// all the pauses. After this many files in a row refused so, the next ones get
// a few tries without pausing, until one is confirmed again.
constexpr int RESTLESS_AFTER = 4;
constexpr int RESTLESS_TRIES = 3;

// Files refused in a row because their folder kept changing.
int refused_in_row = 0;

// Room for a final name: a "\\?\UNC\" head on top of the longest path.
constexpr DWORD FINAL_CHARS = 2 * PATH_BYTES;

LONGLONG IdOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) |
                               information.nFileIndexLow);
}

// The entry `level` of `folder` as the folder's own listing shows it.
struct Entry {
  ULONG attributes = 0;
  LONGLONG id = 0;
};

// Reads the entry from a fresh handle to the folder: a listing keeps the name
// it was first asked for, so a held handle cannot be asked twice.
bool ListEntry(HANDLE folder, const win32::Level& level, Entry* entry) {
  static const ListCall list = win32::NtdllRoutine<ListCall>("NtQueryDirectoryFile");
  if (list == nullptr) return false;
  NTSTATUS status;
  win32::Level self;  // the folder itself: an empty name relative to it
  HANDLE listing = win32::OpenBelow(folder, self, FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                    FILE_DIRECTORY_FILE, &status);
  if (listing == nullptr) return false;
  alignas(LONGLONG) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFORMATION) +
                                         PATH_BYTES * sizeof(wchar_t)];
  UNICODE_STRING mask;
  mask.Buffer = const_cast<wchar_t*>(level.text);
  mask.Length = static_cast<USHORT>(level.length * sizeof(wchar_t));
  mask.MaximumLength = mask.Length;
  IO_STATUS_BLOCK io{};
  status = list(listing, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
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

// True when the OS's own name for `file` is that of `folder` followed by
// `level`: Wine resolves it when it opens the file, so it tells where a link
// led even where the listing shows the link as its target.
bool IsNamedBelow(HANDLE folder, const win32::Level& level, HANDLE file) {
  wchar_t folder_name[FINAL_CHARS];
  wchar_t file_name[FINAL_CHARS];
  DWORD folder_length =
      GetFinalPathNameByHandleW(folder, folder_name, FINAL_CHARS, FILE_NAME_OPENED);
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

// The folder's change time, which renaming, adding or removing one of its
// entries moves.
bool ChangeTimeOf(HANDLE folder, LONGLONG* time) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(folder, FileBasicInfo, &basic, sizeof basic)) return false;
  *time = basic.ChangeTime.QuadPart;
  return true;
}

// True when `handle` is the plain disk file the folder lists as `level`. Wine
// lists a link to a file as the file it leads to, so one look cannot tell them
// apart; but a handle that went through a link exchanged in and out around
// the open is another file than the one listed whenever the real one is back,
// and each look catches that at least half the time an exchanger runs.
bool ConfirmsFile(HANDLE folder, const win32::Level& level, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  // A FIFO or device on the Linux side is no disk file.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      !IsNamedBelow(folder, level, handle)) {
    return false;
  }
  for (int look = 0; look < LISTING_CHECKS; ++look) {
    Entry entry;
    if (!ListEntry(folder, level, &entry) || (entry.id != 0 && entry.id != IdOf(information))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool Active() {
  static const bool active = [] {
    for (const char* name : WINE_EXPORTS) {
      if (win32::NtdllRoutine<void (*)()>(name) != nullptr) return true;
    }
    return false;
  }();
  return active;
}

bool ConfirmsLevel(HANDLE parent, const win32::Level& level, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  // The listing still shows a link to a folder as a reparse point, and any
  // other entry by its own id: a level exchanged for a link around the open
  // is either a reparse point there or another folder than the one opened.
  Entry entry;
  if (!ListEntry(parent, level, &entry)) return false;
  if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  // File systems without file ids (FAT) list none; they have no links either.
  return entry.id == 0 || entry.id == IdOf(information);
}

OpenResult OpenExistingConfirmed(HANDLE folder, const win32::Level& level, OpenExistingCall open,
                                 void* context, HANDLE* handle) {
  const bool restless = refused_in_row >= RESTLESS_AFTER;
  const int tries = restless ? RESTLESS_TRIES : EXISTING_TRIES;
  DWORD pause = FIRST_PAUSE_MS;
  for (int attempt = 0; attempt < tries; ++attempt) {
    // Wine resolves the final name only after its open: a link exchanged in for
    // the open and out again before that leaves the right name on a handle to a
    // file elsewhere. Each exchange renames entries of the folder and so moves
    // its change time, which tells it, where the host gives a fresh change time
    // for every change; another program adding a file of its own moves it too,
    // which a pause and another try tell apart.
    LONGLONG before = 0;
    LONGLONG after = 0;
    if (!ChangeTimeOf(folder, &before)) return OPEN_REFUSED;
    const OpenResult result = open(context, handle);
    if (result != OPEN_DONE) return result;
    const bool confirmed = ConfirmsFile(folder, level, *handle);
    const bool still = ChangeTimeOf(folder, &after) && after == before;
    if (confirmed && still) {
      refused_in_row = 0;
      return OPEN_DONE;
    }
    CloseHandle(*handle);
    *handle = nullptr;
    // Nothing moved in the folder: what the checks saw is what is there.
    if (still) return OPEN_REFUSED;
    if (!restless) {
      Sleep(pause);
      pause *= 2;
    }
  }
  ++refused_in_row;
  return OPEN_REFUSED;
}

bool FolderGone(HANDLE folder) {
  WCHAR path[FINAL_CHARS];
  const DWORD length = GetFinalPathNameByHandleW(folder, path, FINAL_CHARS, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= FINAL_CHARS) return false;
  HANDLE now = CreateFileW(path, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (now == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ||
                                             GetLastError() == ERROR_PATH_NOT_FOUND;
  BY_HANDLE_FILE_INFORMATION kept;
  BY_HANDLE_FILE_INFORMATION found;
  const bool same = GetFileInformationByHandle(folder, &kept) &&
                    GetFileInformationByHandle(now, &found) &&
                    kept.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
                    IdOf(kept) == IdOf(found);
  CloseHandle(now);
  return !same;
}

}  // namespace wine
