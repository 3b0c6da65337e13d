// The native open below a held folder, which Win32's own calls do not offer:
// NtCreateFile with a root directory handle, looked up in ntdll at run time so
// the exe needs no import library beyond the system's own.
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

/// Opens `level` relative to the folder `root`; nullptr on failure, `*status`
/// says why. The name is taken as it is: neither trimmed nor resolved.
HANDLE OpenBelow(HANDLE root, const Level& level, ACCESS_MASK access, ULONG share,
                 ULONG disposition, ULONG options, NTSTATUS* status);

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
