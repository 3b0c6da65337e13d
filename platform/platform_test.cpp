// The real OS layer on a real temporary folder; the same file runs on Linux
// and, for the Windows exe, under Wine.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// Every path is split by the one LevelEnd; which bytes separate levels, and
// which head of a path is its root, is each system's own.
TEST(PlatformPaths, SplitAtTheSystemsSeparatorsBelowItsRoot) {
  const bool windows = FolderSeparator() == '\\';
  const char* path = "ab/c\\d";
  EXPECT_EQ(LevelEnd(path) - path, 2);
  EXPECT_STREQ(LastLevel(path), windows ? "d" : "c\\d");
  EXPECT_STREQ(LastLevel("ab\\"), windows ? "" : "ab\\");
  const struct {
    const char* path;
    std::size_t windows_root;
  } roots[] = {
      {"D:\\out", 2}, {"\\\\srv\\share\\out", 11}, {"//srv/share/out", 11},
      {"\\\\srv\\share", 11}, {"\\\\srv", 5}, {"\\out", 0}, {"/out", 0},
  };
  for (const auto& root : roots) {
    SCOPED_TRACE(root.path);
    EXPECT_EQ(RootLength(root.path), windows ? root.windows_root : 0u);
  }
}

TEST_F(PlatformTest, FullPathResolvesAgainstTheCurrentFolder) {
  const std::string sep = Separator();
  ASSERT_TRUE(EnterFolder(folder_));
  const std::string here = Resolve("");
  ASSERT_NE(here, "(refused)");
  const std::string base = here.back() == sep[0] ? here : here + sep;  // a root keeps its separator
  EXPECT_EQ(Resolve("a"), base + "a");
  EXPECT_EQ(Resolve(folder_ + "b"), folder_ + "b");  // an absolute path stays as it is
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
  EXPECT_FALSE(OpenPath(f.c_str(), OPEN_EXCLUSIVE_WRITE, &writer));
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
  ASSERT_TRUE(OpenPath(Path("f").c_str(), OPEN_EXCLUSIVE_WRITE, &file));
  EXPECT_EQ(WriteBytes(file, "new", 3), 3u);
  CloseFile(file);
  EXPECT_EQ(ReadWholeFile(Path("f")), "new contents");  // nothing is emptied by the open
  ASSERT_TRUE(OpenPath(Path("f").c_str(), OPEN_EXCLUSIVE_WRITE, &file));
  EXPECT_EQ(WriteBytes(file, "NEW", 3), 3u);
  EXPECT_TRUE(EndFile(file));
  CloseFile(file);
  EXPECT_EQ(ReadWholeFile(Path("f")), "NEW");
  // Written past the old end, the cut changes nothing.
  ASSERT_TRUE(OpenPath(Path("f").c_str(), OPEN_EXCLUSIVE_WRITE, &file));
  EXPECT_EQ(WriteBytes(file, "longer", 6), 6u);
  EXPECT_TRUE(EndFile(file));
  CloseFile(file);
  EXPECT_EQ(ReadWholeFile(Path("f")), "longer");
  ASSERT_TRUE(MakeFolderAt(Path("d")));
  EXPECT_FALSE(OpenPath(Path("d").c_str(), OPEN_SHARED_READ, &file));
  EXPECT_FALSE(OpenPath(Path("d").c_str(), OPEN_EXCLUSIVE_WRITE, &file));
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
  EXPECT_EQ(Seek(file, 100, MOVE_BEGIN), 100);
  char again[32];
  ASSERT_EQ(ReadBytes(file, again, 32), 32u);
  EXPECT_EQ(std::string(again, 32), bytes.substr(100, 32));
  CloseFile(file);

  ASSERT_TRUE(WriteWholeFile(Path("g"), std::string(64, 'g')));
  ASSERT_TRUE(OpenPath(Path("g").c_str(), OPEN_SHARED_READ, &file));
  ASSERT_EQ(Seek(file, 0, MOVE_BEGIN), 0);
  ASSERT_EQ(ReadBytes(file, again, 32), 32u);
  EXPECT_EQ(std::string(again, 32), std::string(32, 'g'));
  CloseFile(file);
}

TEST_F(PlatformTest, PositionsBeyondFourGibibytesAreKept) {
  ASSERT_TRUE(MakeSparseFile(Path("big"), 0x100000010ULL));
  FileRef file;
  ASSERT_TRUE(OpenPath(Path("big").c_str(), OPEN_SHARED_READ, &file));
  // A low half of all ones is a position, not a failure.
  EXPECT_EQ(Seek(file, 0xFFFFFFFFLL, MOVE_BEGIN), 0xFFFFFFFFLL);
  EXPECT_EQ(Seek(file, 0, MOVE_CURRENT), 0xFFFFFFFFLL);
  EXPECT_EQ(Seek(file, 0, MOVE_END), 0x100000010LL);
  EXPECT_EQ(Seek(file, -1, MOVE_BEGIN), -1);
  std::uint64_t length = 0;
  EXPECT_TRUE(FileLength(file, &length));
  EXPECT_EQ(length, 0x100000010ULL);
  char byte = 'x';
  EXPECT_EQ(Seek(file, -1, MOVE_END), 0x10000000FLL);
  EXPECT_EQ(ReadBytes(file, &byte, 1), 1u);
  EXPECT_EQ(ReadBytes(file, &byte, 1), 0u);
  CloseFile(file);
  EXPECT_EQ(Seek(file, 0, MOVE_BEGIN), -1);  // a closed file has no position
}

// What OpenIn reports for each thing that can stand at a name below the held
// folder, and that nothing outside the folder changes whatever the mode.
TEST_F(PlatformTest, OpenInSaysWhatStandsAtTheName) {
  ASSERT_TRUE(MakeFolderAt(Path("in")) && MakeFolderAt(Path("elsewhere")));
  ASSERT_TRUE(WriteWholeFile(Path("elsewhere/target"), "keep"));
  const std::string in = Path("in") + Separator();
  const std::string sep = Separator();
  ASSERT_TRUE(WriteWholeFile(in + "plain", "plain"));
  ASSERT_TRUE(WriteWholeFile(in + "level-file", "a file where a level should be"));
  ASSERT_TRUE(MakeFolderAt(in + "folder"));
  ASSERT_TRUE(MakeFolderAt(in + "sub"));
  ASSERT_TRUE(WriteWholeFile(in + "sub" + sep + "deep", "deep"));
  const bool links = MakeSymlink(Path("elsewhere") + sep + "target", in + "file-link", false) &&
                     MakeSymlink(Path("elsewhere"), in + "folder-link", true) &&
                     MakeSymlink(Path("elsewhere") + sep + "none", in + "dangling", false);
  const bool hard = MakeHardLink(Path("elsewhere") + sep + "target", in + "hard");
  const bool fifo = MakeFifo(in + "fifo");
  FolderRef folder;
  ASSERT_TRUE(OpenFolder(in.c_str(), &folder));
  const struct {
    const char* name;
    bool needs_links, needs_hard, needs_fifo;
    OpenResult read, create;
  } cases[] = {
      {"plain", false, false, false, OPEN_DONE, OPEN_DONE},
      {"missing", false, false, false, OPEN_MISSING, OPEN_DONE},
      {"sub/deep", false, false, false, OPEN_DONE, OPEN_DONE},
      {"nowhere/f", false, false, false, OPEN_MISSING, OPEN_MISSING},
      {"level-file/f", false, false, false, OPEN_MISSING, OPEN_MISSING},
      {"folder", false, false, false, OPEN_REFUSED, OPEN_REFUSED},
      {"file-link", true, false, false, OPEN_REFUSED, OPEN_REFUSED},
      {"dangling", true, false, false, OPEN_REFUSED, OPEN_REFUSED},
      {"folder-link/target", true, false, false, OPEN_REFUSED, OPEN_REFUSED},
      // Group reads a file with a second link as its own; nothing is written through one.
      {"hard", false, true, false, OPEN_DONE, OPEN_REFUSED},
      {"fifo", false, false, true, OPEN_REFUSED, OPEN_REFUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.needs_links && !links) || (c.needs_hard && !hard) || (c.needs_fifo && !fifo)) {
      std::printf("[ skipped  ] %s: cannot be made here\n", c.name);
      continue;
    }
    std::string name = c.name;
    for (char& ch : name) {
      if (ch == '/') ch = sep[0];
    }
    for (OpenMode mode : {OPEN_SHARED_READ, OPEN_EXCLUSIVE_WRITE}) {
      FileRef file;
      const OpenResult expected = mode == OPEN_SHARED_READ ? c.read : c.create;
      EXPECT_EQ(OpenIn(folder, name.c_str(), mode, &file), expected) << "mode " << mode;
      if (expected == OPEN_DONE) {
        EXPECT_TRUE(CloseFile(file));
      }
    }
  }
  EXPECT_EQ(ReadWholeFile(Path("elsewhere/target")), "keep");
  EXPECT_FALSE(PathExists(Path("elsewhere") + sep + "none"));
  EXPECT_EQ(ReadWholeFile(in + "plain"), "plain");  // opening for writing empties nothing
  CloseFolder(folder);
}

TEST_F(PlatformTest, AFileHeldByAnotherOpenerIsReportedHeld) {
  ASSERT_TRUE(MakeFolderAt(Path("in")));
  const std::string in = Path("in") + Separator();
  ASSERT_TRUE(WriteWholeFile(in + "f", "contents"));
  FolderRef folder;
  ASSERT_TRUE(OpenFolder(in.c_str(), &folder));
  FileRef writer, reader;
  ASSERT_TRUE(OpenPath((in + "f").c_str(), OPEN_EXCLUSIVE_UPDATE, &writer));
  EXPECT_EQ(OpenIn(folder, "f", OPEN_SHARED_READ, &reader), OPEN_HELD);
  EXPECT_EQ(OpenIn(folder, "f", OPEN_EXCLUSIVE_WRITE, &reader), OPEN_HELD);
  CloseFile(writer);
  EXPECT_EQ(OpenIn(folder, "f", OPEN_SHARED_READ, &reader), OPEN_DONE);
  CloseFile(reader);
  CloseFolder(folder);
}

// Once held, the folder is reached by its handle: the name it had is not
// looked up again, so a folder put in its place is never written in.
TEST_F(PlatformTest, AHeldFolderIsReachedWhereverItWent) {
  ASSERT_TRUE(MakeFolderAt(Path("in")));
  const std::string in = Path("in") + Separator();
  FolderRef folder;
  ASSERT_TRUE(OpenFolder(in.c_str(), &folder));
  EXPECT_FALSE(FolderRemoved(folder));
  if (std::rename(Path("in").c_str(), Path("moved").c_str()) != 0) {
    CloseFolder(folder);
    GTEST_SKIP() << "a held folder cannot be renamed here";
  }
  ASSERT_TRUE(MakeFolderAt(Path("in")));
  FileRef file;
  ASSERT_EQ(OpenIn(folder, "f", OPEN_EXCLUSIVE_WRITE, &file), OPEN_DONE);
  CloseFile(file);
  FolderRef level;
  EXPECT_TRUE(MakeLevel(folder, "level", &level));
  CloseFolder(level);
  EXPECT_TRUE(PathExists(Path("moved") + Separator() + "f"));
  EXPECT_TRUE(PathExists(Path("moved") + Separator() + "level"));
  EXPECT_FALSE(PathExists(in + "f"));
  EXPECT_FALSE(FolderRemoved(folder));
  CloseFolder(folder);
}

// On Windows nobody may remove a held folder; on POSIX it can be, and the
// layer then says so, which ends the run's use of it.
TEST_F(PlatformTest, ARemovedFolderIsSeenAsRemoved) {
  ASSERT_TRUE(MakeFolderAt(Path("in")));
  FolderRef folder;
  ASSERT_TRUE(OpenFolder((Path("in") + Separator()).c_str(), &folder));
  const bool removed = RemoveEmptyFolder(Path("in"));
  EXPECT_EQ(removed, !OnWindows());
  EXPECT_EQ(FolderRemoved(folder), removed);
  FileRef file;
  EXPECT_EQ(OpenIn(folder, "f", OPEN_EXCLUSIVE_WRITE, &file), removed ? OPEN_MISSING : OPEN_DONE);
  if (!removed) CloseFile(file);
  CloseFolder(folder);
}

TEST_F(PlatformTest, CreateWritesOverAnExistingFileUntilItIsCut) {
  ASSERT_TRUE(MakeFolderAt(Path("in")));
  const std::string in = Path("in") + Separator();
  ASSERT_TRUE(WriteWholeFile(in + "f", "old contents"));
  FolderRef folder;
  ASSERT_TRUE(OpenFolder(in.c_str(), &folder));
  FileRef file;
  ASSERT_EQ(OpenIn(folder, "f", OPEN_EXCLUSIVE_WRITE, &file), OPEN_DONE);
  EXPECT_EQ(WriteBytes(file, "new", 3), 3u);
  EXPECT_TRUE(EndFile(file));
  EXPECT_TRUE(CloseFile(file));
  EXPECT_EQ(ReadWholeFile(in + "f"), "new");
  // The read-only attribute binds even an account the OS would let past it.
  if (OnWindows()) {
    ASSERT_TRUE(SetReadOnly(in + "f", true));
    EXPECT_EQ(OpenIn(folder, "f", OPEN_EXCLUSIVE_WRITE, &file), OPEN_REFUSED);
    SetReadOnly(in + "f", false);
    EXPECT_EQ(ReadWholeFile(in + "f"), "new");
  }
  CloseFolder(folder);
}

TEST_F(PlatformTest, LevelsAreMadeInsideTheHeldFolderOnly) {
  ASSERT_TRUE(MakeFolderAt(Path("in")) && MakeFolderAt(Path("elsewhere")));
  const std::string in = Path("in") + Separator();
  const std::string sep = Separator();
  FolderRef folder;
  ASSERT_TRUE(OpenFolder(in.c_str(), &folder));
  FolderRef a;
  ASSERT_TRUE(MakeLevel(folder, "a", &a));
  FolderRef again;
  ASSERT_TRUE(MakeLevel(folder, "a", &again));  // there already: entered as it is
  CloseFolder(again);
  // A level is made inside the one held for it, whatever its parent's name now
  // is (where a held folder can be renamed at all: not on Windows).
  const std::string a_now =
      in + (std::rename((in + "a").c_str(), (in + "renamed").c_str()) == 0 ? "renamed" : "a");
  FolderRef b;
  ASSERT_TRUE(MakeLevel(a, "b", &b));
  EXPECT_TRUE(PathExists(a_now + sep + "b"));
  FileRef file;
  ASSERT_EQ(OpenIn(b, "f", OPEN_EXCLUSIVE_WRITE, &file), OPEN_DONE);
  CloseFile(file);
  EXPECT_TRUE(PathExists(a_now + sep + "b" + sep + "f"));
  CloseFolder(b);
  CloseFolder(a);
  FolderRef refused;
  std::string reason;
  EXPECT_FALSE(MakeLevel(folder, "", &refused, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(MakeLevel(folder, "..", &refused));
  ASSERT_TRUE(WriteWholeFile(in + "file", "x"));
  reason.clear();
  EXPECT_FALSE(MakeLevel(folder, "file", &refused, &reason));  // a file stands there
  EXPECT_FALSE(reason.empty());
  if (MakeSymlink(Path("elsewhere"), in + "link", true)) {
    EXPECT_FALSE(MakeLevel(folder, "link", &refused));
    EXPECT_FALSE(PathExists(Path("elsewhere") + sep + "c"));
  }
  CloseFolder(folder);
  EXPECT_TRUE(MakeFolderByPath(Path("by-path").c_str()));
  EXPECT_FALSE(MakeFolderByPath(Path("by-path").c_str()));
  EXPECT_TRUE(PathExists(Path("by-path")));
}

// A Ctrl-C that comes while ending signals are held off waits: the process
// goes on until the hold ends, and then ends as Ctrl-C would have ended it.
// The test binary runs itself as the process that is interrupted.
TEST(EndingSignals, WaitUntilTheHoldEnds) {
  const std::vector<std::string>& words = ::testing::internal::GetArgvs();
  if (std::find(words.begin(), words.end(), "--interrupted-child") != words.end()) {
    const bool ready = CanInterruptSelf();
    HoldOffEndingSignals();
    if (!ready || !SendSelfInterrupt()) {
      std::printf("cannot interrupt\n");
      std::exit(0);
    }
    // Time for the signal, or the console's handler thread, to act if it could.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("held\n");
    std::fflush(stdout);
    LetEndingSignalsIn();
    std::printf("went on\n");
    std::fflush(stdout);
    std::exit(0);
  }
  const std::string folder = NewTempFolder();
  const RunResult run = WaitProgram(StartProgram(
      TestProgramPath(), {"--gtest_filter=EndingSignals.*", "--interrupted-child"}, folder));
  RemoveTree(folder);
  if (run.output.find("cannot interrupt") != std::string::npos) {
    GTEST_SKIP() << "no console to send the event through (Wine without one)";
  }
  EXPECT_NE(run.output.find("held"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("went on"), std::string::npos) << run.output;
  EXPECT_EQ(run.status, InterruptedStatus());
}

}  // namespace
