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
    char name[32];
    std::snprintf(name, sizeof name, "out/%04X_F.B", static_cast<unsigned>(0x34 + 8 * i));
    SCOPED_TRACE(name);
    EXPECT_TRUE(Read(name) == files[i]);
  }
}

}  // namespace
