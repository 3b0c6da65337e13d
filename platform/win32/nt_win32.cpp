/*
 * Opens one level below a held folder through NtCreateFile, and reads a handle's attributes and
 * reparse tag through NtQueryInformationFile. Both go through one shared NtCalls record, filled
 * from ntdll on first use and replaceable by a test, so each call first checks its pointer. With
 * FILE_OPEN_REPARSE_POINT, OpenBelow also asks for OBJ_DONT_REPARSE, and stops asking once a
 * system has refused it.
 */
#include "platform/win32/nt_win32.h"

namespace win32 {

namespace {

// FileAttributeTagInformation and its record, which winternl.h leaves out.
constexpr auto FILE_ATTRIBUTE_TAG_CLASS = static_cast<FILE_INFORMATION_CLASS>(35);
struct AttributeTag {
  ULONG attributes;
  ULONG tag;
};

NtCalls& Calls() {
  // A function-local static, so ntdll is searched once, on the first call; ReplaceNtCalls writes
  // through this same reference.
  static NtCalls calls{NtdllRoutine<CreateCall>("NtCreateFile"),
                       NtdllRoutine<QueryCall>("NtQueryInformationFile")};
  return calls;
}

// Cleared for good the first time the system shows that it lacks OBJ_DONT_REPARSE.
bool dont_reparse_known = true;

NTSTATUS Create(HANDLE* handle, HANDLE root, const Level& level, ACCESS_MASK access, ULONG share,
                ULONG disposition, ULONG options, ULONG object_flags) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(level.text);
  // Lengths are in bytes and count no terminator: a 10-character level gives 20.
  text.Length = static_cast<USHORT>(level.length * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE | object_flags, root,
                             nullptr);
  IO_STATUS_BLOCK io{};
  *handle = nullptr;
  // SYNCHRONIZE is added with FILE_SYNCHRONOUS_IO_NONALERT because synchronous I/O on the handle
  // needs both.
  return Calls().create(handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                        FILE_ATTRIBUTE_NORMAL, share, disposition,
                        options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

}  // namespace

NtCalls ReplaceNtCalls(const NtCalls& calls) {
  const NtCalls before = Calls();
  Calls() = calls;
  return before;
}

HANDLE OpenBelow(HANDLE root, const Level& level, ACCESS_MASK access, ULONG share,
                 ULONG disposition, ULONG options, NTSTATUS* status) {
  *status = STATUS_NOT_IMPLEMENTED_;
  if (Calls().create == nullptr) return nullptr;
  HANDLE handle = nullptr;
  const bool guard = (options & FILE_OPEN_REPARSE_POINT) != 0 && dont_reparse_known;
  *status = Create(&handle, root, level, access, share, disposition, options,
                   guard ? OBJ_DONT_REPARSE_ : 0);
  if (guard && *status == STATUS_INVALID_PARAMETER_) {
    // FILE_OPEN_REPARSE_POINT alone still keeps the name from being followed.
    *status = Create(&handle, root, level, access, share, disposition, options, 0);
    // Only a retry that gets past the refusal blames the flag; when the retry fails the same way,
    // the flag stays in use for later opens.
    if (*status != STATUS_INVALID_PARAMETER_) dont_reparse_known = false;
  }
  return NT_SUCCESS(*status) ? handle : nullptr;
}

bool QueryTag(HANDLE handle, ULONG* attributes, ULONG* tag) {
  if (Calls().query == nullptr) return false;
  AttributeTag information{};
  IO_STATUS_BLOCK io{};
  if (!NT_SUCCESS(Calls().query(handle, &io, &information, sizeof information,
                                FILE_ATTRIBUTE_TAG_CLASS))) {
    return false;
  }
  *attributes = information.attributes;
  *tag = information.tag;
  return true;
}

}  // namespace win32
