#include "platform/win32/nt_win32.h"

namespace win32 {

namespace {

using CreateCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

}  // namespace

HANDLE OpenBelow(HANDLE root, const Level& level, ACCESS_MASK access, ULONG share,
                 ULONG disposition, ULONG options, NTSTATUS* status) {
  static const CreateCall create = NtdllRoutine<CreateCall>("NtCreateFile");
  *status = STATUS_NOT_IMPLEMENTED_;
  if (create == nullptr) return nullptr;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(level.text);
  text.Length = static_cast<USHORT>(level.length * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  *status = create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  return NT_SUCCESS(*status) ? handle : nullptr;
}

}  // namespace win32
