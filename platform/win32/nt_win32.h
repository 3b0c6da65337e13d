// The native open below a held folder, which Win32's own calls do not offer:
// NtCreateFile with a root directory handle, looked up in ntdll at run time so
// the exe needs no import library beyond the system's own. Every native call
// the layer makes on a name or a handle below the folder goes through here, so
// a test can put a model of a file system's rules in their place.
#pragma once

#include <windows.h>
#include <winternl.h>

#include "platform/win32/names_win32.h"

namespace win32 {

// The statuses the layer tells apart.
constexpr NTSTATUS STATUS_NAME_COLLISION_ = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS STATUS_NAME_NOT_FOUND_ = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS STATUS_PATH_NOT_FOUND_ = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS STATUS_NOT_A_DIRECTORY_ = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS STATUS_SHARING_VIOLATION_ = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED_ = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_PARAMETER_ = static_cast<NTSTATUS>(0xC000000D);

/// Asks the object manager to follow no reparse point at all while it parses
/// the name (Windows 10 1703 and later); older systems refuse it as invalid.
constexpr ULONG OBJ_DONT_REPARSE_ = 0x1000;

/// NtCreateFile and NtQueryInformationFile.
using CreateCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using QueryCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                   FILE_INFORMATION_CLASS);
struct NtCalls {
  CreateCall create = nullptr;
  QueryCall query = nullptr;
};

/// Puts `calls` in place of ntdll's own and returns the ones they replace.
/// Tests only: the layer itself never calls it.
NtCalls ReplaceNtCalls(const NtCalls& calls);

/// Opens `level` relative to the folder `root`; nullptr on failure, `*status`
/// says why. The name is taken as it is: neither trimmed nor resolved. With
/// FILE_OPEN_REPARSE_POINT in `options` the object manager is also told to
/// follow no reparse point, where the system knows how.
HANDLE OpenBelow(HANDLE root, const Level& level, ACCESS_MASK access, ULONG share,
                 ULONG disposition, ULONG options, NTSTATUS* status);

/// The attributes and reparse tag of an open file or folder (the tag is 0
/// unless the attributes name a reparse point); false when they cannot be read.
bool QueryTag(HANDLE handle, ULONG* attributes, ULONG* tag);

/// Looks up a routine of ntdll (always loaded); nullptr when it has none.
template <typename Call>
Call NtdllRoutine(const char* name) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  // Through the generic function type, which converts to every other.
  using Generic = void (*)();
  return reinterpret_cast<Call>(reinterpret_cast<Generic>(GetProcAddress(ntdll, name)));
}

}  // namespace win32
