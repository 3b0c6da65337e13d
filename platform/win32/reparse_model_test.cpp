// The Win32 layer's opens against a model of how Windows treats a link at the
// name an open gives: unless the open says FILE_OPEN_REPARSE_POINT, the link
// is followed first and only then is the disposition looked at, so a create
// where a dangling link stands makes the link's target, wherever it points.
// Wine creates without ever following a link, so only a model shows this here.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/nt_win32.h"
#include "tests/support/process.h"

namespace {

constexpr ULONG TAG_SYMLINK = 0xA000000C;
constexpr ULONG TAG_MOUNT_POINT = 0xA0000003;

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0],
                                         static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  return wide;
}

// A dangling link at `name` in the test's folder, leading to `target`.
struct ModelLink {
  std::wstring name;
  std::wstring target;  // absolute, in the native form "\??\C:\..."
  bool folder;          // a junction rather than a symbolic link to a file
};

// One create the model was asked for at a link's name.
struct SeenCreate {
  std::wstring name;
  ULONG disposition;
  ULONG options;
  ULONG object_flags;
};

struct Model {
  win32::NtCalls real;
  std::vector<ModelLink> links;
  std::vector<SeenCreate> seen;
  // What a link opened as itself is: a real file standing in for it, told
  // apart by its id, whose attributes the model reports as the link's.
  std::wstring stand_in;
  BY_HANDLE_FILE_INFORMATION stand_in_id{};
  bool stand_in_folder = false;
};

Model* model = nullptr;

bool IsStandIn(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION id;
  return GetFileInformationByHandle(handle, &id) &&
         id.dwVolumeSerialNumber == model->stand_in_id.dwVolumeSerialNumber &&
         id.nFileIndexHigh == model->stand_in_id.nFileIndexHigh &&
         id.nFileIndexLow == model->stand_in_id.nFileIndexLow;
}

NTSTATUS OpenAbsolute(const std::wstring& path, PHANDLE handle, ACCESS_MASK access,
                      PIO_STATUS_BLOCK io, ULONG share, ULONG disposition, ULONG options) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(path.c_str());
  text.Length = static_cast<USHORT>(path.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  return model->real.create(handle, access, &attributes, io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                            disposition, options, nullptr, 0);
}

NTSTATUS NTAPI ModelCreate(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                           PIO_STATUS_BLOCK io, PLARGE_INTEGER size, ULONG file_attributes,
                           ULONG share, ULONG disposition, ULONG options, PVOID ea,
                           ULONG ea_length) {
  const std::wstring name(attributes->ObjectName->Buffer,
                          attributes->ObjectName->Length / sizeof(wchar_t));
  for (const ModelLink& link : model->links) {
    if (CompareStringOrdinal(name.c_str(), -1, link.name.c_str(), -1, TRUE) != CSTR_EQUAL) {
      continue;
    }
    model->seen.push_back({name, disposition, options, attributes->Attributes});
    if ((options & FILE_OPEN_REPARSE_POINT) == 0) {
      // Followed: the open, create included, acts on the target.
      return OpenAbsolute(link.target, handle, access, io, share, disposition, options);
    }
    if (disposition == FILE_CREATE) return win32::STATUS_NAME_COLLISION_;
    model->stand_in_folder = link.folder;
    return OpenAbsolute(model->stand_in, handle, FILE_READ_ATTRIBUTES | SYNCHRONIZE, io,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        FILE_SYNCHRONOUS_IO_NONALERT);
  }
  return model->real.create(handle, access, attributes, io, size, file_attributes, share,
                            disposition, options, ea, ea_length);
}

NTSTATUS NTAPI ModelQuery(HANDLE handle, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                          FILE_INFORMATION_CLASS kind) {
  if (kind == static_cast<FILE_INFORMATION_CLASS>(35) && length >= 2 * sizeof(ULONG) &&
      IsStandIn(handle)) {
    ULONG* tag = static_cast<ULONG*>(information);
    tag[0] = FILE_ATTRIBUTE_REPARSE_POINT | (model->stand_in_folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    tag[1] = model->stand_in_folder ? TAG_MOUNT_POINT : TAG_SYMLINK;
    return 0;
  }
  return model->real.query(handle, io, information, length, kind);
}

class ReparseModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewTempFolder();
    ASSERT_TRUE(MakeFolderAt(folder_ + "out"));
    ASSERT_TRUE(MakeFolderAt(folder_ + "outside"));
    const std::string stand_in = folder_ + "stand-in";
    HANDLE file = CreateFileA(stand_in.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(file, &model_.stand_in_id));
    CloseHandle(file);
    model_.stand_in = L"\\??\\" + Wide(stand_in);
    model_.real = win32::ReplaceNtCalls({ModelCreate, ModelQuery});
    model = &model_;
    ASSERT_TRUE(OpenFolder((folder_ + "out").c_str(), &out_));
  }
  void TearDown() override {
    if (IsOpen(out_)) CloseFolder(out_);
    win32::ReplaceNtCalls(model_.real);
    model = nullptr;
    RemoveTree(folder_);
  }
  void AddLink(const char* name, const char* target, bool folder) {
    model_.links.push_back({Wide(name), L"\\??\\" + Wide(folder_ + target), folder});
  }

  std::string folder_;
  FolderRef out_;
  Model model_;
};

TEST_F(ReparseModelTest, ADanglingLinkWhereAFileIsCreatedIsRefusedAndItsTargetNeverMade) {
  AddLink("0044_A.DAT", "outside\\secret", false);
  FileRef file;
  EXPECT_EQ(OpenIn(out_, "0044_A.DAT", OPEN_EXCLUSIVE_WRITE, &file), OPEN_REFUSED);
  EXPECT_FALSE(PathExists(folder_ + "outside\\secret"));
  ASSERT_FALSE(model_.seen.empty());
  EXPECT_EQ(model_.seen[0].disposition, static_cast<ULONG>(FILE_CREATE));
}

TEST_F(ReparseModelTest, ADanglingJunctionWhereALevelIsMadeIsRefusedAndNothingMadeOutside) {
  AddLink("lvl", "outside\\made", true);
  FolderRef level;
  EXPECT_FALSE(MakeLevel(out_, "lvl", &level));
  FileRef file;
  EXPECT_EQ(OpenIn(out_, "lvl\\0044_A.DAT", OPEN_EXCLUSIVE_WRITE, &file), OPEN_REFUSED);
  EXPECT_FALSE(PathExists(folder_ + "outside\\made"));
  EXPECT_FALSE(PathExists(folder_ + "outside\\made\\0044_A.DAT"));
}

// Every open at a link's name, the creates first of all, asks for the link
// itself, and where the system knows how, tells the object manager too.
TEST_F(ReparseModelTest, EveryOpenAtALinkNamesTheLinkItself) {
  AddLink("f", "outside\\f", false);
  AddLink("d", "outside\\d", true);
  FileRef file;
  OpenIn(out_, "f", OPEN_EXCLUSIVE_WRITE, &file);
  OpenIn(out_, "f", OPEN_SHARED_READ, &file);
  OpenIn(out_, "f", OPEN_EXCLUSIVE_UPDATE, &file);
  FolderRef level;
  if (MakeLevel(out_, "d", &level)) CloseFolder(level);
  OpenIn(out_, "d\\x", OPEN_SHARED_READ, &file);
  ASSERT_GE(model_.seen.size(), 5u);
  for (const SeenCreate& seen : model_.seen) {
    SCOPED_TRACE(std::string(seen.name.begin(), seen.name.end()) + " disposition " +
                 std::to_string(seen.disposition));
    EXPECT_NE(seen.options & FILE_OPEN_REPARSE_POINT, 0u);
    EXPECT_NE(seen.object_flags & win32::OBJ_DONT_REPARSE_, 0u);
  }
}

}  // namespace
