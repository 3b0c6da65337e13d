// Expanding archives into a real folder.
#include "tests/e2e/e2e_support.h"

namespace {

class ExpandE2eTest : public E2eTest {
 protected:
  // Overwrites a.arc on each call and expands it into out beside it, both in the test folder.
  RunResult Expand(const ArchiveBuilder& archive, const RunOptions& options = {}) {
    Write("a.arc", archive.Build());
    return Vornith({"/e", "a.arc", "out"}, options);
  }
};

// name_count 3 and ext_count 2 put the first entry at 0x44; four entries make
// dir_size 0x64, where the first block begins.
ArchiveBuilder WorkedExample() {
  ArchiveBuilder archive;
  archive.names = {"TILES", "MAP", "EMPTY"};
  archive.exts = {"", "DAT"};
  const int tiles = archive.AddBlock("0123456789", "opaque");
  archive.blocks[tiles].data_size_2 = 999;  // not looked at
  // AddEntry takes a name index, an extension index and a block. Entries lie 8 bytes apart from
  // 0x44: at 0x44, 0x4C, 0x54 and 0x5C.
  archive.AddEntry(0, 1, tiles);
  archive.AddEntry(1, 1, tiles);  // a second entry on the same block
  archive.AddEntry(2, 1, archive.AddBlock(""));
  archive.AddEntry(0, 0, tiles);  // ext_index 0: passed over
  return archive;
}

TEST_F(ExpandE2eTest, WritesEveryHandledEntryByteForByte) {
  ASSERT_EQ(WorkedExample().BlockOffset(0), 0x64u);
  // Each file is named by its entry's position in four hex digits, then the base name and the
  // extension; the lines come in entry order.
  const std::string lines = Lines({Path("out/0044_TILES.DAT"), Path("out/004C_MAP.DAT"),
                                   Path("out/0054_EMPTY.DAT")});
  RunResult run = Expand(WorkedExample());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, lines);
  EXPECT_EQ(Read("out/0044_TILES.DAT"), "0123456789");
  EXPECT_EQ(Read("out/004C_MAP.DAT"), "0123456789");
  EXPECT_EQ(Read("out/0054_EMPTY.DAT"), "");
  // The entry at 0x5C has ext_index 0, so no file is made under its name with an empty extension.
  EXPECT_FALSE(Exists("out/005C_TILES."));

  // Again over longer files: each is replaced, and the lines are the same.
  Write("out/0044_TILES.DAT", std::string(5000, 'x'));
  Write("out/0054_EMPTY.DAT", "not empty");
  Write("out/stranger.txt", "left alone");
  // A 5000-byte file that ends up as the 10-byte block shows that no old tail is kept. A file that
  // no entry names is not touched.
  run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, lines);
  EXPECT_EQ(Read("out/0044_TILES.DAT"), "0123456789");
  EXPECT_EQ(Read("out/0054_EMPTY.DAT"), "");
  EXPECT_EQ(Read("out/stranger.txt"), "left alone");
}

TEST_F(ExpandE2eTest, NoHandledEntryCreatesNothingNotEvenTheFolder) {
  ArchiveBuilder archive = WorkedExample();
  // With every ext_index 0, no entry is handled, and out is made only when a file has to go in it.
  for (auto& entry : archive.entries) entry.ext_index = 0;
  const RunResult run = Expand(archive);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(Exists("out"));
}

TEST_F(ExpandE2eTest, AFailedCreateIsReportedInItsPlaceAndTheRunGoesOn) {
  // A folder stands where the second file should go.
  ASSERT_TRUE(MakeFolderAt(Path("out")) && MakeFolderAt(Path("out/004C_MAP.DAT")));
  Write("out/004C_MAP.DAT/inside", "inside");
  const RunResult run = Expand(WorkedExample());
  // A failed create still leaves the exit status at 0.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({Path("out/0044_TILES.DAT"),
                               "Can't create file " + Path("out/004C_MAP.DAT"),
                               Path("out/0054_EMPTY.DAT")}));
  EXPECT_EQ(Read("out/004C_MAP.DAT/inside"), "inside");
  // Why, on standard error alone, in the system's words.
  const std::vector<std::string> errors = SplitLines(run.errors);
  ASSERT_EQ(errors.size(), 1u);
  // The reason's wording comes from the system, so only the prefix and a non-empty rest are
  // checked.
  const std::string head = "vornith: " + Path("out/004C_MAP.DAT") + ": ";
  EXPECT_EQ(errors[0].substr(0, head.size()), head);
  EXPECT_GT(errors[0].size(), head.size());
}

TEST_F(ExpandE2eTest, ASeparatorInABaseNameMakesOneMoreFolder) {
  ArchiveBuilder archive;
  // With two extensions, each name moves the first entry by 8: one name puts it at 0x34, two at
  // 0x3C, three at 0x44.
  archive.names = {std::string("a") + Separator() + "b"};
  archive.exts = {"", "E"};
  archive.AddEntry(0, 1, archive.AddBlock("deeper"));
  const RunResult run = Expand(archive);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({Path("out/0034_a/b.E")}));
  EXPECT_EQ(Read("out/0034_a/b.E"), "deeper");
}

TEST_F(ExpandE2eTest, NamesLeadingOutOfTheFolderAreRefused) {
  // The name climbs two levels: from out/003C_ to out, then to the test folder.
  const std::string up = std::string(Separator()) + ".." + Separator();
  ArchiveBuilder archive;
  archive.names = {up + ".." + Separator() + "x", "ok"};  // 003C_/../../x.E lies beside out
  archive.exts = {"", "E"};
  const int block = archive.AddBlock("payload");
  archive.AddEntry(0, 1, block);
  archive.AddEntry(1, 1, block);
  const RunResult run = Expand(archive);
  EXPECT_EQ(run.status, 0);
  // The refused line shows the path as built, with its '..' levels unresolved.
  EXPECT_EQ(run.output, Lines({"Can't create file " + Path("out/003C_") + up + ".." + Separator() + "x.E",
                               Path("out/0044_ok.E")}));
  // Neither the escaped file nor a folder named by the prefix is left behind.
  EXPECT_FALSE(Exists("x.E"));
  EXPECT_FALSE(Exists("out/003C_"));
}

TEST_F(ExpandE2eTest, NothingIsWrittenThroughASymbolicLink) {
  ASSERT_TRUE(MakeFolderAt(Path("elsewhere")) && MakeFolderAt(Path("out")));
  Write("elsewhere/target.txt", "keep");
  // One link stands for a folder level inside a name; the other stands for a whole output file.
  const bool made = MakeSymlink(Path("elsewhere"), Path("out/003C_L"), true) &&
                    MakeSymlink(Path("elsewhere/target.txt"), Path("out/0044_f.E"), false);
  SKIP_UNLESS(made, "symbolic links cannot be made here");
  ArchiveBuilder archive;
  archive.names = {std::string("L") + Separator() + "f", "f"};
  archive.exts = {"", "E"};
  const int block = archive.AddBlock("payload");
  archive.AddEntry(0, 1, block);  // 003C_L/f.E: a level below the folder is a link
  archive.AddEntry(1, 1, block);  // 0044_f.E: the file itself is a link
  const RunResult run = Expand(archive);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({"Can't create file " + Path("out/003C_L/f.E"),
                               "Can't create file " + Path("out/0044_f.E")}));
  // The target file keeps its bytes, so the file link was not written through.
  EXPECT_EQ(Read("elsewhere/target.txt"), "keep");
  EXPECT_FALSE(Exists("elsewhere/f.E"));
}

// "L/../f" is resolved by its name, to the folder's own f: never through a link
// planted at L, which the system would follow to the link target's parent.
TEST_F(ExpandE2eTest, DotDotAfterALinkedLevelIsResolvedByName) {
  ASSERT_TRUE(MakeFolderAt(Path("elsewhere")) && MakeFolderAt(Path("out")));
  SKIP_UNLESS(MakeSymlink(Path("elsewhere"), Path("out/0034_L"), true),
              "symbolic links cannot be made here");
  ArchiveBuilder archive;
  const std::string sep = Separator();
  archive.names = {"L" + sep + ".." + sep + "f"};
  archive.exts = {"", "E"};
  archive.AddEntry(0, 1, archive.AddBlock("payload"));
  const RunResult run = Expand(archive);
  EXPECT_EQ(run.status, 0);
  // The printed path keeps L/.. as written, while the file lands in out itself.
  EXPECT_EQ(run.output, Lines({Path("out/0034_L/../f.E")}));
  EXPECT_EQ(Read("out/f.E"), "payload");
  EXPECT_FALSE(Exists("f.E"));
  EXPECT_FALSE(Exists("elsewhere/f.E"));
}

// A second hard link planted as an output file would carry the bytes to a file
// elsewhere: it is refused like a symbolic link.
TEST_F(ExpandE2eTest, NothingIsWrittenThroughASecondHardLink) {
  ASSERT_TRUE(MakeFolderAt(Path("out")));
  Write("precious.txt", "keep");
  SKIP_UNLESS(MakeHardLink(Path("precious.txt"), Path("out/0044_TILES.DAT")),
              "hard links cannot be made here");
  const RunResult run = Expand(WorkedExample());
  EXPECT_EQ(run.status, 0);
  // Only the hard-linked name is refused. The other two entries, one of them sharing its block,
  // are written as usual.
  EXPECT_EQ(run.output, Lines({"Can't create file " + Path("out/0044_TILES.DAT"),
                               Path("out/004C_MAP.DAT"), Path("out/0054_EMPTY.DAT")}));
  EXPECT_EQ(Read("precious.txt"), "keep");
}

TEST_F(ExpandE2eTest, AShortBlockHeaderIsReportedAndPassedOver) {
  ArchiveBuilder archive = WorkedExample();
  const std::uint32_t length = static_cast<std::uint32_t>(archive.Build().size());
  // length - 31 leaves 31 bytes, one short of a 32-byte block header; length + 100 starts past the
  // end.
  archive.entries[0] = {0, 1, -1, length - 31};  // within 32 bytes of the end
  archive.entries[1] = {1, 1, -1, length + 100};  // past the end
  const RunResult run = Expand(archive);
  EXPECT_EQ(run.status, 0);
  // A short header is reported for each entry, and the run goes on to the third entry with status
  // 0.
  EXPECT_EQ(run.output, Lines({"Can't read block of " + Path("out/0044_TILES.DAT"),
                               "Can't read block of " + Path("out/004C_MAP.DAT"),
                               Path("out/0054_EMPTY.DAT")}));
  const std::string why = ": its block header: the file ends before the bytes asked for";
  EXPECT_EQ(run.errors, Lines({"vornith: " + Path("out/0044_TILES.DAT") + why,
                               "vornith: " + Path("out/004C_MAP.DAT") + why}));
  // No file is left for an entry whose header could not be read.
  EXPECT_FALSE(Exists("out/0044_TILES.DAT"));
  EXPECT_FALSE(Exists("out/004C_MAP.DAT"));
}

TEST_F(ExpandE2eTest, DataPastTheEndEndsTheRunWithFive) {
  ArchiveBuilder archive;
  archive.names = {"A", "B", "C"};
  archive.exts = {"", "E"};
  archive.AddEntry(0, 1, archive.AddBlock("first"));
  archive.AddEntry(2, 1, archive.AddBlock("third"));
  archive.AddEntry(1, 1, archive.AddBlock("second"));
  // Blocks are laid out first, third, second, so block 2, holding "second", is last in the file,
  // and its 100 claimed bytes run past the end.
  archive.blocks[2].data_size = 100;  // the last block in the file claims more than is there
  // Swapping after the blocks are placed points the middle entry, C at 0x4C, at that last block,
  // and points B at 0x54 to "third".
  archive.entries[1].block = 2;
  archive.entries[2].block = 1;
  const RunResult run = Expand(archive);
  // Unlike a short header, data missing partway through a copy ends the whole run. C's file is
  // already made but stays empty, and B is never reached.
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.output, Lines({Path("out/0044_A.E"), "Error reading from file in Copy..."}));
  EXPECT_EQ(Read("out/0044_A.E"), "first");
  EXPECT_EQ(Read("out/004C_C.E"), "");
  EXPECT_FALSE(Exists("out/0054_B.E"));
}

TEST_F(ExpandE2eTest, AFailingWriteEndsTheRunWithFive) {
  SKIP_UNLESS(SupportsFileSizeLimit(), "a failing write cannot be arranged here");
  ArchiveBuilder archive;
  archive.names = {"A", "B", "C"};
  archive.exts = {"", "E"};
  archive.AddEntry(0, 1, archive.AddBlock(std::string(100, 'a')));
  archive.AddEntry(1, 1, archive.AddBlock(std::string(5000, 'b')));
  archive.AddEntry(2, 1, archive.AddBlock(std::string(100, 'c')));
  RunOptions limited;
  // A takes 100 bytes. B's 5000 bytes stop at 4096, the cut-off file is kept, and C is never made.
  limited.file_size_limit = 4096;  // the second file cannot be written whole
  const RunResult run = Expand(archive, limited);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.output, Lines({Path("out/0044_A.E"), "Error writing to file in Copy..."}));
  EXPECT_EQ(Read("out/0044_A.E"), std::string(100, 'a'));
  EXPECT_EQ(Read("out/004C_B.E"), std::string(4096, 'b'));
  EXPECT_FALSE(Exists("out/0054_C.E"));
}

// No write permission for anyone means read-only for every user: root, whom
// the OS lets write anyway, is refused too.
TEST_F(ExpandE2eTest, AReadOnlyOutputFileKeepsItsContents) {
  Write("a.arc", WorkedExample().Build());
  for (bool unprivileged : {false, true}) {
    SCOPED_TRACE(unprivileged ? "unprivileged" : "as the tests run");
    // The unprivileged pass runs only where CanRunUnprivileged allows, and it expands into its own
    // folder, low.
    if (unprivileged && !CanRunUnprivileged()) continue;
    RunOptions options;
    options.unprivileged = unprivileged;
    const std::string out = unprivileged ? "low" : "out";
    // This first run makes the files, so the second run meets an existing read-only 004C_MAP.DAT
    // holding "old".
    ASSERT_EQ(Vornith({"/e", "a.arc", out}, options).status, 0);
    const std::string map = out + "/004C_MAP.DAT";
    ASSERT_TRUE(SetReadOnly(Path(map), false));
    Write(map, "old");
    ASSERT_TRUE(SetReadOnly(Path(map), true));
    const RunResult run = Vornith({"/e", "a.arc", out}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Lines({Path(out + "/0044_TILES.DAT"), "Can't create file " + Path(map),
                                 Path(out + "/0054_EMPTY.DAT")}));
    EXPECT_EQ(Read(map), "old");
    SetReadOnly(Path(map), false);
  }
}

TEST_F(ExpandE2eTest, AFileOfSeveralChunksIsExpandedWhole) {
  // 4099 bytes past 64 MiB is odd, so for any power-of-two copy size up to 64 MiB, the last piece
  // is short.
  std::string big(64 * 1024 * 1024 + 4099, '\0');
  // Every 511th byte takes a value from its position, so a piece copied to the wrong place, or
  // copied twice, shows.
  for (std::size_t i = 0; i < big.size(); i += 511) big[i] = static_cast<char>(i * 7 / 511);
  ArchiveBuilder archive;
  archive.names = {"BIG"};
  archive.exts = {"", "BIN"};
  archive.AddEntry(0, 1, archive.AddBlock(big));
  const RunResult run = Expand(archive);
  EXPECT_EQ(run.status, 0);
  // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing two 64 MiB strings.
  EXPECT_TRUE(Read("out/0034_BIG.BIN") == big);
}

}  // namespace
