// The real OS layer on a real temporary folder; the same file runs on Linux
// and, for the Windows exe, under Wine.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/process.h"
#include "tests/support/archive_builder.h"

namespace {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = NewTempFolder(); }
  void TearDown() override { RemoveTree(folder_); }
  std::string Path(const std::string& name) const { return folder_ + name; }
  std::string folder_;
};

std::string Resolve(const std::string& argument) {
  char out[PATH_BYTES];
  return FullPath(argument.c_str(), out, sizeof out) ? std::string(out) : "(refused)";
}

TEST_F(PlatformTest, FullPathResolvesAgainstTheCurrentFolder) {
  const std::string sep = Separator();
  ASSERT_TRUE(EnterFolder(folder_));
  const std::string here = Resolve("");
  ASSERT_NE(here, "(refused)");
  const std::string base = here.back() == sep[0] ? here : here + sep;  // a root keeps its separator
  EXPECT_EQ(Resolve("a"), base + "a");
  EXPECT_EQ(Resolve("a" + sep + ".." + sep + "b" + sep + "." + sep + "c" + sep), base + "b" + sep + "c" + sep);
  EXPECT_EQ(Resolve("x" + sep + sep + "y"), base + "x" + sep + "y");
  EXPECT_EQ(Resolve(std::string(300, 'n')), "(refused)");
  // Exactly 259 characters fit; 260 do not.
  ASSERT_LT(base.size(), 259u);
  const std::size_t room = 259 - base.size();
  EXPECT_EQ(Resolve(std::string(room, 'n')).size(), 259u);
  EXPECT_EQ(Resolve(std::string(room + 1, 'n')), "(refused)");
}

TEST_F(PlatformTest, ShareModesExcludeAsOnWindows) {
  ASSERT_TRUE(WriteWholeFile(Path("f"), "contents"));
  const std::string f = Path("f");
  FileRef reader, second, writer;
  ASSERT_TRUE(OpenPath(f.c_str(), OPEN_SHARED_READ, &reader));
  EXPECT_TRUE(OpenPath(f.c_str(), OPEN_SHARED_READ, &second));
  EXPECT_FALSE(OpenPath(f.c_str(), OPEN_EXCLUSIVE_UPDATE, &writer));
  EXPECT_FALSE(OpenPath(f.c_str(), OPEN_EXCLUSIVE_CREATE, &writer));
  CloseFile(second);
  CloseFile(reader);
  EXPECT_EQ(ReadWholeFile(f), "contents");  // a refused create empties nothing

  ASSERT_TRUE(OpenPath(f.c_str(), OPEN_EXCLUSIVE_UPDATE, &writer));
  EXPECT_FALSE(OpenPath(f.c_str(), OPEN_SHARED_READ, &reader));
  EXPECT_FALSE(OpenPath(f.c_str(), OPEN_EXCLUSIVE_UPDATE, &second));
  CloseFile(writer);
  EXPECT_TRUE(OpenPath(f.c_str(), OPEN_SHARED_READ, &reader));
  CloseFile(reader);
}

TEST_F(PlatformTest, CreateWritesOverInPlaceAndEndFileCuts) {
  ASSERT_TRUE(WriteWholeFile(Path("f"), "old contents"));
  FileRef file;
  ASSERT_TRUE(OpenPath(Path("f").c_str(), OPEN_EXCLUSIVE_CREATE, &file));
  EXPECT_EQ(WriteBytes(file, "new", 3), 3u);
  CloseFile(file);
  EXPECT_EQ(ReadWholeFile(Path("f")), "new contents");  // nothing is emptied by the open
  ASSERT_TRUE(OpenPath(Path("f").c_str(), OPEN_EXCLUSIVE_CREATE, &file));
  EXPECT_EQ(WriteBytes(file, "NEW", 3), 3u);
  EXPECT_TRUE(EndFile(file));
  CloseFile(file);
  EXPECT_EQ(ReadWholeFile(Path("f")), "NEW");
  // Written past the old end, the cut changes nothing.
  ASSERT_TRUE(OpenPath(Path("f").c_str(), OPEN_EXCLUSIVE_CREATE, &file));
  EXPECT_EQ(WriteBytes(file, "longer", 6), 6u);
  EXPECT_TRUE(EndFile(file));
  CloseFile(file);
  EXPECT_EQ(ReadWholeFile(Path("f")), "longer");
  ASSERT_TRUE(MakeFolderAt(Path("d")));
  EXPECT_FALSE(OpenPath(Path("d").c_str(), OPEN_SHARED_READ, &file));
  EXPECT_FALSE(OpenPath(Path("d").c_str(), OPEN_EXCLUSIVE_CREATE, &file));
  EXPECT_FALSE(OpenPath(Path("missing").c_str(), OPEN_SHARED_READ, &file));
}

// Reads of every size, at every kind of position, return the file's own bytes,
// however the layer gathers them; a read past the end comes back short, and a
// file opened later never sees bytes of one closed before.
TEST_F(PlatformTest, ReadsReturnTheFilesBytesWhereverTheyStart) {
  std::string bytes(300 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 / 7);
  ASSERT_TRUE(WriteWholeFile(Path("f"), bytes));
  FileRef file;
  ASSERT_TRUE(OpenPath(Path("f").c_str(), OPEN_SHARED_READ, &file));
  std::string got(bytes.size(), '\0');
  std::size_t at = 0;
  for (std::uint32_t size : {32u, 1024u, 40000u, 1u, 65536u, 32u, 70000u}) {
    for (int i = 0; i < 3 && at + size <= bytes.size(); ++i) {
      ASSERT_EQ(ReadBytes(file, &got[at], size), size);
      at += size;
    }
  }
  const std::uint32_t rest = static_cast<std::uint32_t>(bytes.size() - at - 10);
  ASSERT_EQ(ReadBytes(file, &got[at], rest), rest);
  ASSERT_EQ(ReadBytes(file, &got[at + rest], 32), 10u);  // the end cuts it short
  EXPECT_TRUE(got == bytes);
  EXPECT_EQ(SetPosition(file, 100, MOVE_BEGIN), 100);
  char again[32];
  ASSERT_EQ(ReadBytes(file, again, 32), 32u);
  EXPECT_EQ(std::string(again, 32), bytes.substr(100, 32));
  CloseFile(file);

  ASSERT_TRUE(WriteWholeFile(Path("g"), std::string(64, 'g')));
  ASSERT_TRUE(OpenPath(Path("g").c_str(), OPEN_SHARED_READ, &file));
  ASSERT_EQ(SetPosition(file, 0, MOVE_BEGIN), 0);
  ASSERT_EQ(ReadBytes(file, again, 32), 32u);
  EXPECT_EQ(std::string(again, 32), std::string(32, 'g'));
  CloseFile(file);
}

// The walk may stand in a chosen folder that a later open with another chosen
// folder lets go; no descriptor or handle of anything opened after it is touched.
TEST_F(PlatformTest, ChoosingAnotherFolderLeavesLaterFilesAlone) {
  ASSERT_TRUE(MakeFolderAt(Path("a")) && MakeFolderAt(Path("b")));
  const std::string a = Path("a") + Separator();
  const std::string b = Path("b") + Separator();
  ASSERT_TRUE(ChangeFolder(a.c_str(), a.size()));
  FileRef file;
  ASSERT_TRUE(OpenConfined((b + "f").c_str(), b.size(), OPEN_EXCLUSIVE_CREATE, &file));
  CloseFile(file);
  ASSERT_TRUE(WriteWholeFile(Path("g"), "still open"));
  ASSERT_TRUE(OpenPath(Path("g").c_str(), OPEN_SHARED_READ, &file));
  ASSERT_TRUE(ChangeFolder(b.c_str(), b.size()));
  ASSERT_TRUE(MakeFolder("x"));
  EXPECT_TRUE(PathExists(b + "x"));
  char got[10];
  EXPECT_EQ(ReadBytes(file, got, 10), 10u);
  EXPECT_EQ(std::string(got, 10), "still open");
  CloseFile(file);
}

TEST_F(PlatformTest, PositionsBeyondFourGibibytesAreKept) {
  ASSERT_TRUE(MakeSparseFile(Path("big"), 0x100000010ULL));
  FileRef file;
  ASSERT_TRUE(OpenPath(Path("big").c_str(), OPEN_SHARED_READ, &file));
  // A low half of all ones is a position, not a failure.
  EXPECT_EQ(SetPosition(file, 0xFFFFFFFFLL, MOVE_BEGIN), 0xFFFFFFFFLL);
  EXPECT_EQ(SetPosition(file, 0, MOVE_CURRENT), 0xFFFFFFFFLL);
  EXPECT_EQ(SetPosition(file, 0, MOVE_END), 0x100000010LL);
  EXPECT_EQ(SetPosition(file, -1, MOVE_BEGIN), -1);
  std::uint64_t length = 0;
  EXPECT_TRUE(FileLength(file, &length));
  EXPECT_EQ(length, 0x100000010ULL);
  char byte = 'x';
  EXPECT_EQ(SetPosition(file, -1, MOVE_END), 0x10000000FLL);
  EXPECT_EQ(ReadBytes(file, &byte, 1), 1u);
  EXPECT_EQ(ReadBytes(file, &byte, 1), 0u);
  CloseFile(file);
  EXPECT_EQ(SetPosition(file, 0, MOVE_BEGIN), -1);  // a closed file has no position
}

TEST_F(PlatformTest, ConfinedOpensStayInsideTheFolder) {
  ASSERT_TRUE(MakeFolderAt(Path("in")));
  ASSERT_TRUE(WriteWholeFile(Path("outside"), "keep"));
  const std::string in = Path("in") + Separator();
  const std::string sep = Separator();
  FileRef file;
  ASSERT_TRUE(OpenConfined((in + "ok").c_str(), in.size(), OPEN_EXCLUSIVE_CREATE, &file));
  CloseFile(file);
  EXPECT_FALSE(OpenConfined((in + ".." + sep + "outside").c_str(), in.size(),
                            OPEN_EXCLUSIVE_CREATE, &file));
  EXPECT_FALSE(OpenConfined((in + "missing" + sep + "f").c_str(), in.size(),
                            OPEN_EXCLUSIVE_CREATE, &file));
  EXPECT_EQ(ReadWholeFile(Path("outside")), "keep");
  // "." and ".." are resolved by name, not looked up: "missing" need not exist.
  ASSERT_TRUE(OpenConfined((in + "missing" + sep + ".." + sep + "." + sep + "dots").c_str(),
                           in.size(), OPEN_EXCLUSIVE_CREATE, &file));
  CloseFile(file);
  EXPECT_TRUE(PathExists(in + "dots"));
  EXPECT_FALSE(PathExists(in + "missing"));
}

TEST_F(PlatformTest, ConfinedCreateWritesOverAnExistingFileUntilItIsCut) {
  ASSERT_TRUE(MakeFolderAt(Path("in")));
  const std::string in = Path("in") + Separator();
  ASSERT_TRUE(WriteWholeFile(in + "f", "old contents"));
  FileRef file;
  ASSERT_TRUE(OpenConfined((in + "f").c_str(), in.size(), OPEN_EXCLUSIVE_CREATE, &file));
  EXPECT_EQ(WriteBytes(file, "new", 3), 3u);
  EXPECT_TRUE(EndFile(file));
  CloseFile(file);
  EXPECT_EQ(ReadWholeFile(in + "f"), "new");
  // The read-only attribute binds even an account the OS would let past it.
  if (OnWindows()) {
    ASSERT_TRUE(SetReadOnly(in + "f", true));
    EXPECT_FALSE(OpenConfined((in + "f").c_str(), in.size(), OPEN_EXCLUSIVE_CREATE, &file));
    SetReadOnly(in + "f", false);
    EXPECT_EQ(ReadWholeFile(in + "f"), "new");
  }
}

TEST_F(PlatformTest, ConfinedOpensRefuseLinks) {
  ASSERT_TRUE(MakeFolderAt(Path("in")) && MakeFolderAt(Path("elsewhere")));
  ASSERT_TRUE(WriteWholeFile(Path("elsewhere/target"), "keep"));
  const std::string in = Path("in") + Separator();
  const bool made = MakeSymlink(Path("elsewhere"), in + "level", true) &&
                    MakeSymlink(Path("elsewhere") + Separator() + "target", in + "file", false);
  if (!made) GTEST_SKIP() << "symbolic links cannot be made here";
  FileRef file;
  for (OpenMode mode : {OPEN_SHARED_READ, OPEN_EXCLUSIVE_CREATE}) {
    EXPECT_FALSE(OpenConfined((in + "file").c_str(), in.size(), mode, &file));
    EXPECT_FALSE(OpenConfined((in + "level" + Separator() + "target").c_str(), in.size(), mode,
                              &file));
  }
  EXPECT_FALSE(ChangeFolder((in + "level" + Separator()).c_str(), in.size()));
  EXPECT_TRUE(ChangeFolder((in + "level" + Separator()).c_str(), 0));  // above the trusted head
  EXPECT_EQ(ReadWholeFile(Path("elsewhere/target")), "keep");
}

TEST_F(PlatformTest, ConfinedCreateRefusesAFileWithASecondLink) {
  ASSERT_TRUE(MakeFolderAt(Path("in")));
  ASSERT_TRUE(WriteWholeFile(Path("precious"), "keep"));
  const std::string in = Path("in") + Separator();
  if (!MakeHardLink(Path("precious"), in + "planted")) GTEST_SKIP() << "no hard links here";
  FileRef file;
  EXPECT_FALSE(OpenConfined((in + "planted").c_str(), in.size(), OPEN_EXCLUSIVE_CREATE, &file));
  EXPECT_EQ(ReadWholeFile(Path("precious")), "keep");
  EXPECT_TRUE(OpenConfined((in + "planted").c_str(), in.size(), OPEN_SHARED_READ, &file));
  CloseFile(file);
}

TEST_F(PlatformTest, FoldersAreMadeByBareNameInTheCurrentFolder) {
  ASSERT_TRUE(ChangeFolder(folder_.c_str(), 0));
  EXPECT_TRUE(MakeFolder("made"));
  EXPECT_FALSE(MakeFolder("made"));
  EXPECT_FALSE(MakeFolder(""));
  EXPECT_TRUE(PathExists(Path("made")));
  EXPECT_FALSE(ChangeFolder(Path("missing").c_str(), 0));
}

}  // namespace
