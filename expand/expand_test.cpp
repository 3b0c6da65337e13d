#include "expand/expand.h"

#include <cstring>
#include <functional>

#include "archive/directory.h"
#include "archive/run_state.h"
#include "group/group.h"
#include "tests/support/archive_builder.h"
#include "tests/support/core_test.h"

namespace {

class ExpandTest : public CoreTest {
 protected:
  std::string Expand(const ArchiveBuilder& archive) {
    UseArchive(archive.Build());
    Capture();
    EXPECT_EQ(LoadDirectory(State()), 1);
    Disk().calls.clear();
    EXPECT_EQ(ExpandArchive(State()), OUTCOME_DONE);
    return Console();
  }
};

// `value` in upper-case hexadecimal digits, four of them here.
std::string Hex(std::uint32_t value) {
  std::string digits;
  for (int shift = 12; shift >= 0; shift -= 4) digits += "0123456789ABCDEF"[(value >> shift) & 15];
  return digits;
}

TEST_F(ExpandTest, EachEntryIsFinishedBeforeTheNextBegins) {
  ArchiveBuilder archive;
  archive.names = {"TILES", "MAP"};
  archive.exts = {"", "DAT"};
  archive.AddEntry(0, 1, archive.AddBlock("0123456789"));
  archive.AddEntry(1, 1, archive.AddBlock(""));
  const std::string at0 = std::to_string(archive.BlockOffset(0));
  const std::string at1 = std::to_string(archive.BlockOffset(1));
  EXPECT_EQ(Expand(archive), "/out/003C_TILES.DAT\n/out/0044_MAP.DAT\n");
  EXPECT_EQ(Disk().calls,
            (Calls{// the output folder is made by its path once, then held, before
                   // the first block is read
                   "OpenFolder /out/", "MakeFolderByPath /out", "OpenFolder /out/",
                   "Seek /a.arc " + at0 + " 0", "Read /a.arc 32",
                   "OpenIn /out/ 003C_TILES.DAT create", "Read /a.arc 10",
                   "Write /out/003C_TILES.DAT 10", "EndFile /out/003C_TILES.DAT",
                   "Close /out/003C_TILES.DAT",
                   // the next file is opened below the held folder; nothing to copy
                   "Seek /a.arc " + at1 + " 0", "Read /a.arc 32",
                   "OpenIn /out/ 0044_MAP.DAT create", "EndFile /out/0044_MAP.DAT",
                   "Close /out/0044_MAP.DAT", "CloseFolder /out/"}));
  EXPECT_EQ(Disk().files["/out/003C_TILES.DAT"], "0123456789");
  EXPECT_EQ(Disk().files["/out/0044_MAP.DAT"], "");
}

// The output folder is held from the first file on. When it is removed during
// the run it is gone for the rest of it: whatever now stands at its path (a
// file, a link to another folder) is never opened, nothing is made by that
// path again, and each later entry is named as not created.
TEST_F(ExpandTest, ARemovedOutputFolderIsGoneForTheRestOfTheRun) {
  const struct {
    const char* name;
    std::function<void()> replace;  // what another program puts at the folder's path
  } cases[] = {
      {"folder removed", [] {}},
      {"a file in its place", [] { Disk().files["/w/out"] = "in the way"; }},
      {"a link in its place", [] { Disk().links.insert("/w/out"); }},
      {"another folder in its place", [] { Disk().folders.insert("/w/other"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UseArchive(SampleArchive().Build());
    std::strcpy(State().extract_dir, "/w/out/");
    Disk().on_call = [&c](const std::string& line) {
      if (line != "Close /w/out/0044_TILES.DAT") return;
      Disk().folders.erase("/w/out");
      Disk().files.erase("/w/out/0044_TILES.DAT");
      c.replace();
    };
    Capture();
    ASSERT_EQ(LoadDirectory(State()), 1);
    EXPECT_EQ(ExpandArchive(State()), OUTCOME_DONE);
    EXPECT_EQ(Console(), "/w/out/0044_TILES.DAT\nCan't create file /w/out/004C_MAP.DAT\n"
                         "Can't create file /w/out/0054_SPRITES8.DAT\n");
    EXPECT_EQ(CallsStartingWith({"OpenFolder", "MakeFolderByPath", "OpenIn", "MakeLevel",
                                 "FolderRemoved"}),
              (Calls{"OpenFolder /w/out/", "MakeFolderByPath /w", "MakeFolderByPath /w/out",
                     "OpenFolder /w/out/", "OpenIn /w/out/ 0044_TILES.DAT create",
                     "OpenIn /w/out/ 004C_MAP.DAT create", "FolderRemoved /w/out/"}));
    EXPECT_EQ(Disk().files.count("/w/out/004C_MAP.DAT"), 0u);
  }
}

TEST_F(ExpandTest, AShortBlockHeaderCreatesNothing) {
  ArchiveBuilder archive = SampleArchive();
  archive.entries[0].block = -1;
  archive.entries[0].raw_offset = static_cast<std::uint32_t>(archive.Build().size() - 31);
  const std::string console = Expand(archive);
  EXPECT_EQ(console, "Can't read block of /out/0044_TILES.DAT\n/out/004C_MAP.DAT\n"
                     "/out/0054_SPRITES8.DAT\n");
  EXPECT_EQ(Disk().files.count("/out/0044_TILES.DAT"), 0u);

  // The folders come before the block: with no header to read at all, the
  // output folder is there all the same, as a group that follows expects,
  // also when every file would lie in it directly.
  SetUp();
  ArchiveBuilder unreadable;
  unreadable.names = {"TILES", "MAP"};
  unreadable.exts = {"", "DAT"};
  unreadable.AddRawEntry(0, 1, 0x7FFFFFFF);
  unreadable.AddRawEntry(1, 1, 0x7FFFFFFF);
  EXPECT_EQ(Expand(unreadable), "Can't read block of /out/003C_TILES.DAT\n"
                                "Can't read block of /out/0044_MAP.DAT\n");
  EXPECT_EQ(Disk().folders, (std::set<std::string>{"/", "/out"}));
  EXPECT_EQ(Disk().files.size(), 1u);  // the archive alone
}

TEST_F(ExpandTest, ControlBytesAreShownAsQuestionMarksButKeptInTheFileName) {
  ArchiveBuilder archive;
  archive.names = {"a\nb\x1b[2J", "x\r\x7f\xe9"};
  archive.exts = {"", "E"};
  const int block = archive.AddBlock("data");
  archive.AddEntry(0, 1, block);
  archive.AddEntry(1, 1, block);
  EXPECT_EQ(Expand(archive), "/out/003C_a?b?[2J.E\n/out/0044_x??\xe9.E\n");
  EXPECT_EQ(Disk().files["/out/003C_a\nb\x1b[2J.E"], "data");
  EXPECT_EQ(Disk().files["/out/0044_x\r\x7f\xe9.E"], "data");
}

// Entries naming an extension that runs on through every entry behind it: each
// is reported by the first 259 bytes of its name, and nothing is looked up for it.
TEST_F(ExpandTest, NamesTooLongToUseAreReportedByTheirFirst259Bytes) {
  ArchiveBuilder archive;
  archive.names.assign(258, "N");
  archive.exts.assign(258, "E");
  archive.exts[257] = "ABCD";
  archive.tables_tail = "TAIL";
  for (int i = 0; i < 40; ++i) archive.AddRawEntry(0x0101, 0x0101, 0x01010101);
  archive.AddEntry(0x0100, 1, archive.AddBlock("last"));  // its zero ends the run-on
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string shown =
        "/out/" + Hex(archive.FirstEntryPos() + 8 * i) + "_N.ABCDTAIL" + std::string(300, '?');
    expected += "Can't create file " + shown.substr(0, 259) + "...\n";
  }
  expected += "/out/0D7C_N.E\n";
  EXPECT_EQ(Expand(archive), expected);
  EXPECT_EQ(CallsStartingWith({"OpenIn"}), (Calls{"OpenIn /out/ 0D7C_N.E create"}));
}

TEST_F(ExpandTest, NamesOutsideTheFolderGetNoFolderAndNoFile) {
  ArchiveBuilder archive;
  archive.names = {"/../../x", "ok"};
  archive.exts = {"", "E"};
  const int block = archive.AddBlock("data");
  archive.AddEntry(0, 1, block);
  archive.AddEntry(1, 1, block);
  EXPECT_EQ(Expand(archive), "Can't create file /out/003C_/../../x.E\n/out/0044_ok.E\n");
  EXPECT_EQ(Disk().files.count("/x.E"), 0u);
  // Only the second entry made the folder.
  EXPECT_EQ(CallsStartingWith({"MakeFolder", "MakeLevel"}), Calls{"MakeFolderByPath /out"});
}

// Folders are made for the name an entry resolves to and for nothing else. A
// name that wanders through levels and leaves them again gets no folder for
// them and is written where it resolves to; one that leaves the folder makes
// nothing; one whose file the layer refuses keeps the folders its name holds.
TEST_F(ExpandTest, OnlyTheLevelsOfTheResolvedNameAreMade) {
  const struct {
    const char* name;
    const char* base;
    const char* ext;
    OpenResult file_result;  // what the layer says at the resolved name
    const char* console;
    std::set<std::string> folders;
    const char* file;  // where the bytes went, or ""
  } cases[] = {
      {"wanders back to a file", "/./x/", ".", OPEN_DONE, "/out/0034_/./x/..\n", {"/", "/out"},
       "/out/0034_"},
      {"wanders on to a folder", "/a/../b/", "/c", OPEN_DONE, "/out/0034_/a/../b/./c\n",
       {"/", "/out", "/out/0034_", "/out/0034_/b"}, "/out/0034_/b/c"},
      {"leaves the folder", "/../../", "y", OPEN_DONE, "Can't create file /out/0034_/../../.y\n",
       {"/"}, ""},
      {"refused at its file", "/sub/f", "E", OPEN_BAD_NAME, "Can't create file /out/0034_/sub/f.E\n",
       {"/", "/out", "/out/0034_", "/out/0034_/sub"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ArchiveBuilder archive;
    archive.names = {c.base};
    archive.exts = {"", c.ext};
    archive.AddEntry(0, 1, archive.AddBlock("data"));
    Disk().open_results["0034_/sub/f.E"] = c.file_result;
    EXPECT_EQ(Expand(archive), c.console);
    EXPECT_EQ(Disk().folders, c.folders);
    std::map<std::string, std::string> files{{"/a.arc", archive.Build()}};
    if (*c.file != '\0') files[c.file] = "data";
    EXPECT_EQ(Disk().files, files);
  }
}

// The same end with or without the OS copying, over a new file or an old one:
// the failing entry's file holds exactly what was copied before the failure.
TEST_F(ExpandTest, DataPastTheEndAbandonsTheRunAfterTheEarlierFiles) {
  ArchiveBuilder archive = SampleArchive();
  archive.blocks[1].data_size = 1000;  // the second entry's data runs off the end
  for (bool in_kernel : {false, true}) {
    for (const char* old_file : {"", "an older and longer file"}) {
      SCOPED_TRACE(std::string(in_kernel ? "in kernel" : "buffered") + ", old file: " + old_file);
      SetUp();
      Disk().in_kernel_copy = in_kernel;
      if (*old_file != '\0') Disk().files["/out/004C_MAP.DAT"] = old_file;
      UseArchive(archive.Build());
      Capture();
      ASSERT_EQ(LoadDirectory(State()), 1);
      EXPECT_EQ(ExpandArchive(State()), OUTCOME_ABANDONED);
      EXPECT_EQ(Console(), "/out/0044_TILES.DAT\nError reading from file in Copy...\n");
      EXPECT_EQ(Disk().files.count("/out/0054_SPRITES8.DAT"), 0u);
      EXPECT_EQ(Disk().files["/out/004C_MAP.DAT"], "");
    }
  }
}

TEST_F(ExpandTest, AnOldFileIsWrittenOverAndCutToItsNewLength) {
  for (const char* old_file : {"x", "a much longer old file than the new one"}) {
    SCOPED_TRACE(old_file);
    SetUp();
    Disk().folders.insert("/out");
    Disk().files["/out/0044_TILES.DAT"] = old_file;
    Expand(SampleArchive());
    EXPECT_EQ(Disk().files["/out/0044_TILES.DAT"], "tile bytes");
  }
}

// A file whose cut or close fails does not hold exactly its bytes, or may not
// hold them on the disk: the run ends as for a failed write, and no line says
// it was done. Here an older, longer file is written over, so a failed cut
// leaves its old tail behind the new bytes.
TEST_F(ExpandTest, AFailedCutOrCloseIsAFailedWrite) {
  for (const char* failing : {"EndFile /out/0044_TILES.DAT", "Close /out/0044_TILES.DAT"}) {
    SCOPED_TRACE(failing);
    SetUp();
    Disk().folders.insert("/out");
    Disk().files["/out/0044_TILES.DAT"] = "an older and longer file";
    Disk().failing = {failing};
    UseArchive(SampleArchive().Build());
    Capture();
    ASSERT_EQ(LoadDirectory(State()), 1);
    EXPECT_EQ(ExpandArchive(State()), OUTCOME_ABANDONED);
    EXPECT_EQ(Console(), "Error writing to file in Copy...\n");
    EXPECT_EQ(Disk().files.count("/out/004C_MAP.DAT"), 0u);  // nothing after it
  }
}

// What the layer reports at an entry's name decides what each operation says:
// expand names every file it cannot create; group names a file that is there
// but cannot be taken, and passes over one that is simply not there.
TEST_F(ExpandTest, EachOpenResultIsReportedAsEachOperationShouldSay) {
  const struct {
    OpenResult result;
    const char* expand;
    const char* group;
  } cases[] = {
      {OPEN_DONE, "/out/0034_TILES.DAT\n", "/out/0034_TILES.DAT\n"},
      {OPEN_MISSING, "Can't create file /out/0034_TILES.DAT\n", ""},
      {OPEN_HELD, "Can't create file /out/0034_TILES.DAT\n",
       "Can't group file /out/0034_TILES.DAT\n"},
      {OPEN_REFUSED, "Can't create file /out/0034_TILES.DAT\n",
       "Can't group file /out/0034_TILES.DAT\n"},
      {OPEN_BAD_NAME, "Can't create file /out/0034_TILES.DAT\n", ""},
  };
  ArchiveBuilder archive;
  archive.names = {"TILES"};
  archive.exts = {"", "DAT"};
  archive.AddEntry(0, 1, archive.AddBlock("tile bytes"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    SetUp();
    Disk().folders.insert("/out");
    Disk().open_results["0034_TILES.DAT"] = c.result;
    EXPECT_EQ(Expand(archive), c.expand);

    SetUp();
    Disk().folders.insert("/out");
    Disk().files["/out/0034_TILES.DAT"] = "edited";
    Disk().open_results["0034_TILES.DAT"] = c.result;
    UseArchive(archive.Build());
    Capture();
    EXPECT_EQ(GroupArchive(State()), OUTCOME_DONE);
    EXPECT_EQ(Console(), c.group);
    // Only a file that was opened moved its entry to a new block.
    const bool grouped = Disk().files["/a.arc"].size() > archive.Build().size();
    EXPECT_EQ(grouped, c.result == OPEN_DONE);
  }
}

}  // namespace

namespace {

// Every line that names an entry the run could not handle has its reason on
// standard error, right behind it, in the layer's words or the core's own;
// standard output is the line alone.
TEST_F(ExpandTest, EveryFailedEntryLineHasItsReasonOnStandardError) {
  const std::string long_folder = "/" + std::string(248, 'd') + "/";  // 250 bytes
  const std::string cut = (long_folder + "0034_TILES.DAT").substr(0, 259);
  const struct {
    const char* name;
    bool group;
    std::vector<std::string> names;  // one entry each, with extension DAT
    std::function<void(RunState&)> setup;
    std::string console;
    std::string errors;
  } cases[] = {
      {"a file the layer cannot create", false, {"TILES"},
       [](RunState&) { Disk().open_results["0034_TILES.DAT"] = OPEN_HELD; },
       "Can't create file /out/0034_TILES.DAT\n", "vornith: /out/0034_TILES.DAT: held\n"},
      {"a folder level that cannot be made", false, {"sub/T"},
       [](RunState&) {
         Disk().folders.insert("/out");
         Disk().files["/out/0034_sub"] = "a file where a folder should be";
       },
       "Can't create file /out/0034_sub/T.DAT\n", "vornith: /out/0034_sub/T.DAT: refused\n"},
      {"a name leading out of the folder", false, {"/../../x"}, [](RunState&) {},
       "Can't create file /out/0034_/../../x.DAT\n",
       "vornith: /out/0034_/../../x.DAT: the name leads out of the folder, or names the folder "
       "itself\n"},
      {"a name too long to use", false, {"TILES"},
       [&long_folder](RunState& run) { std::strcpy(run.extract_dir, long_folder.c_str()); },
       "Can't create file " + cut + "...\n",
       "vornith: " + cut + ": the name is longer than 259 bytes\n"},
      {"a block header the archive ends inside", false, {"TILES"},
       [](RunState&) {
         std::string& bytes = Disk().files["/a.arc"];
         bytes.resize(bytes.size() - 20);  // the block's 10 bytes and 10 of its header
       },
       "Can't read block of /out/0034_TILES.DAT\n",
       "vornith: /out/0034_TILES.DAT: its block header: the file ends there\n"},
      {"an output folder removed during the run", false, {"TILES", "MAP"},
       [](RunState&) {
         Disk().on_call = [](const std::string& line) {
           if (line == "Close /out/003C_TILES.DAT") Disk().folders.erase("/out");
         };
       },
       "/out/003C_TILES.DAT\nCan't create file /out/0044_MAP.DAT\n",
       "vornith: /out/0044_MAP.DAT: the folder was removed, or can no longer be searched\n"},
      {"an entry file group cannot take", true, {"TILES"},
       [](RunState&) {
         Disk().folders.insert("/out");
         Disk().files["/out/0034_TILES.DAT"] = "edited";
         Disk().open_results["0034_TILES.DAT"] = OPEN_REFUSED;
       },
       "Can't group file /out/0034_TILES.DAT\n", "vornith: /out/0034_TILES.DAT: refused\n"},
      {"an entry folder removed during the group run", true, {"TILES", "MAP"},
       [](RunState&) {
         Disk().folders.insert("/out");
         Disk().files["/out/003C_TILES.DAT"] = "edited";
         Disk().files["/out/0044_MAP.DAT"] = "edited";
         Disk().on_call = [](const std::string& line) {
           if (line == "Close /out/003C_TILES.DAT") Disk().folders.erase("/out");
         };
       },
       "/out/003C_TILES.DAT\nCan't open folder /out/\n",
       "vornith: /out/: the folder was removed, or can no longer be searched\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ArchiveBuilder archive;
    archive.names = c.names;
    archive.exts = {"", "DAT"};
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      archive.AddEntry(static_cast<std::uint16_t>(i), 1, archive.AddBlock("tile bytes"));
    }
    UseArchive(archive.Build());
    c.setup(State());
    Capture();
    if (c.group) {
      EXPECT_EQ(GroupArchive(State()), OUTCOME_DONE);
    } else {
      ASSERT_EQ(LoadDirectory(State()), 1);
      EXPECT_EQ(ExpandArchive(State()), OUTCOME_DONE);
    }
    EXPECT_EQ(Console(), c.console);
    EXPECT_EQ(Errors(), c.errors);
  }
}

}  // namespace
