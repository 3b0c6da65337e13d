// Expanding over files that exist, and files of the sizes where copying changes pace.
#include "io/transfer.h"
#include "tests/e2e/e2e_support.h"

namespace {

class ReplaceE2eTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    ASSERT_TRUE(MakeFolderAt(Path("out")));
  }
  RunResult Expand(const ArchiveBuilder& archive, const RunOptions& options = {}) {
    Write("a.arc", archive.Build());
    return Vornith({"/e", "a.arc", "out"}, options);
  }
};

ArchiveBuilder OneFile(const std::string& bytes) {
  ArchiveBuilder archive;
  archive.names = {"F"};
  archive.exts = {"", "B"};
  archive.AddEntry(0, 1, archive.AddBlock(bytes));
  return archive;
}

// The file is written over in place and cut behind the new bytes: no old byte
// survives, whether the old file was longer or shorter.
TEST_F(ReplaceE2eTest, AnOldFileEndsWithExactlyTheNewBytes) {
  const struct {
    const char* name;
    std::string old_bytes;
    std::string new_bytes;
  } cases[] = {
      {"longer old file", std::string(300000, 'o'), std::string(1000, 'n')},
      {"shorter old file", "o", std::string(200000, 'n')},
      {"same length", std::string(4096, 'o'), std::string(4096, 'n')},
      {"new file empty", "old", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("out/0034_F.B", c.old_bytes);
    const RunResult run = Expand(OneFile(c.new_bytes));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Lines({Path("out/0034_F.B")}));
    EXPECT_TRUE(Read("out/0034_F.B") == c.new_bytes);
  }
}

// A copy that fails while an old file is replaced leaves the bytes copied so
// far and nothing of the old file behind them.
TEST_F(ReplaceE2eTest, AFailedCopyOverAnOldFileLeavesOnlyWhatWasCopied) {
  ArchiveBuilder past_end = OneFile(std::string(100, 'n'));
  past_end.blocks[0].data_size = 5000;  // runs off the end of the archive
  Write("out/0034_F.B", std::string(10000, 'o'));
  RunResult run = Expand(past_end);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.output, Lines({"Error reading from file in Copy..."}));
  EXPECT_EQ(Read("out/0034_F.B"), "");

  SKIP_UNLESS(SupportsFileSizeLimit(), "a failing write cannot be arranged here");
  Write("out/0034_F.B", std::string(10000, 'o'));
  RunOptions limited;
  limited.file_size_limit = 4096;
  run = Expand(OneFile(std::string(5000, 'n')), limited);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.output, Lines({"Error writing to file in Copy..."}));
  EXPECT_EQ(Read("out/0034_F.B"), std::string(4096, 'n'));
}

// Expanding again over the files an older archive left, when one file cannot
// be finished: its write fails (a file size limit, where one can be set) or its
// cut fails (a view another program has mapped, which Windows will not cut
// under). The run ends there with status 5; the files before it are whole, the
// one that failed is never reported done, and the ones after are left alone.
// Each platform can arrange only one of the two failures; the other case skips.
class UnfinishedFileTest : public ReplaceE2eTest,
                           public ::testing::WithParamInterface<bool> {
 protected:
  static bool CutFails() { return GetParam(); }
};

TEST_P(UnfinishedFileTest, IsNeverReportedDone) {
  const std::vector<std::string> names = {"A", "B", "C"};
  const std::vector<std::string> old_bytes = {std::string(2000, 'a'), std::string(9000, 'b'),
                                              std::string(300, 'c')};
  const std::vector<std::string> new_bytes = {std::string(1000, 'A'), std::string(5000, 'B'),
                                              std::string(100, 'C')};
  auto archive_of = [&](const std::vector<std::string>& bytes) {
    ArchiveBuilder archive;
    archive.names = names;
    archive.exts = {"", "DAT"};
    for (std::uint16_t i = 0; i < 3; ++i) archive.AddEntry(i, 1, archive.AddBlock(bytes[i]));
    return archive;
  };
  const std::vector<std::string> files = {"out/0044_A.DAT", "out/004C_B.DAT", "out/0054_C.DAT"};
  const long long limit = 4096;  // inside B's new bytes, past all of A's
  ASSERT_EQ(Expand(archive_of(old_bytes)).status, 0);
  RunOptions options;
  // A case skips only where the other one runs, so every platform tries one.
  if (CutFails()) {
    if (!MapViewStoppingCuts(Path(files[1]))) {
      EXPECT_TRUE(SupportsFileSizeLimit()) << "neither failure can be arranged here";
      GTEST_SKIP() << "the cut fails: only Windows refuses to cut a file another program "
                      "has mapped; here the write fails instead";
    }
  } else {
    if (!SupportsFileSizeLimit()) {
      EXPECT_TRUE(MapViewStoppingCuts(Path(files[1]))) << "neither failure can be arranged here";
      ReleaseMappedViews();
      GTEST_SKIP() << "the write fails: no file size limit can be set for a run here; "
                      "the cut fails instead";
    }
    options.file_size_limit = limit;
  }
  const RunResult run = Expand(archive_of(new_bytes), options);
  ReleaseMappedViews();
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.output, Lines({Path(files[0]), "Error writing to file in Copy..."}));
  EXPECT_TRUE(Read(files[0]) == new_bytes[0]);
  const std::string left = Read(files[1]).value_or("");
  if (CutFails()) {
    // All its new bytes went in and the old tail stayed: the cut, and only
    // the cut, was refused.
    EXPECT_EQ(left.size(), old_bytes[1].size());
    EXPECT_TRUE(left.compare(0, new_bytes[1].size(), new_bytes[1]) == 0);
  } else {
    EXPECT_TRUE(left == new_bytes[1].substr(0, limit));
  }
  EXPECT_TRUE(Read(files[2]) == old_bytes[2]);
}

INSTANTIATE_TEST_SUITE_P(ReplaceE2eTest, UnfinishedFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WhenItsCutFails" : "WhenItsWriteFails");
                         });

TEST_F(ReplaceE2eTest, FilesAroundTheChunkSizeCopyWhole) {
  auto bytes = [](std::size_t size, char seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; i += 4001) text[i] = static_cast<char>(seed + i / 4001);
    return text;
  };
  const std::size_t chunk = static_cast<std::size_t>(COPY_CHUNK);
  const std::vector<std::string> files = {"", bytes(1, 'a'), bytes(chunk, 'b'),
                                          bytes(chunk + 1, 'c')};
  ArchiveBuilder archive;
  archive.names = {"F"};
  archive.exts = {"", "B"};
  for (const std::string& file : files) archive.AddEntry(0, 1, archive.AddBlock(file));
  const RunResult run = Expand(archive);
  EXPECT_EQ(run.status, 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "out/" + EntryFileName(archive.EntryPos(i), "F", "B");
    SCOPED_TRACE(name);
    EXPECT_TRUE(Read(name) == files[i]);
  }
}

}  // namespace
