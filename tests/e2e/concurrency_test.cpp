// Runs on one archive at the same time, as separate processes. The share-mode
// locks decide who goes first; the loser says so and changes nothing.
#include "platform/platform.h"
#include "tests/e2e/e2e_support.h"

namespace {

class ConcurrencyTest : public E2eTest {
 protected:
  static constexpr int COUNT = 8;

  // An archive of COUNT entries, expanded into out/ and every file edited there.
  void SetUp() override {
    E2eTest::SetUp();
    ArchiveBuilder archive;
    archive.names = {"F"};
    archive.exts = {"", "B"};
    for (int i = 0; i < COUNT; ++i) archive.AddEntry(0, 1, archive.AddBlock(Old(i)));
    original_ = archive.Build();
    Write("a.arc", original_);
    ASSERT_EQ(Vornith({"/e", "a.arc", "out"}).status, 0);
    for (int i = 0; i < COUNT; ++i) Write("out/" + Name(i), New(i));
  }

  static std::string Name(int i) { return EntryFileName(0x34 + 8 * i, "F", "B"); }
  static std::string Old(int i) { return std::string(100000, static_cast<char>('a' + i)); }
  static std::string New(int i) { return std::string(120000, static_cast<char>('A' + i)); }

  // True when every entry of the archive expands to its new bytes (or, with
  // `fresh` false, to its old ones) into `folder`.
  bool ExpandsTo(const std::string& folder, bool fresh) {
    if (Vornith({"/e", "a.arc", folder}).status != 0) return false;
    for (int i = 0; i < COUNT; ++i) {
      if (Read(folder + "/" + Name(i)) != (fresh ? New(i) : Old(i))) return false;
    }
    return true;
  }

  // The archive many.arc, expanded (when `expanded`) into LONG: a run on them
  // prints more than its output pipe holds, so StartStoppedMidway can hold it.
  static constexpr int MANY = 600;
  const std::string LONG = "m" + std::string(150, 'x');
  void MakeMany(bool expanded) {
    ArchiveBuilder archive;
    archive.names = {"M"};
    archive.exts = {"", "B"};
    for (int i = 0; i < MANY; ++i) archive.AddEntry(0, 1, archive.AddBlock(std::to_string(i)));
    Write("many.arc", archive.Build());
    if (expanded) {
      ASSERT_EQ(Vornith({"/e", "many.arc", LONG}).status, 0);
    }
  }

  std::string original_;
};

TEST_F(ConcurrencyTest, ExpandAndGroupStartedTogether) {
  // First with certain contention: each run is stopped midway while the other
  // starts. Expand holds the archive shared, so a group is shut out and another
  // expand reads alongside; group holds it alone, so expand is shut out.
  ASSERT_NO_FATAL_FAILURE(MakeMany(false));
  Started held = StartStoppedMidway({"/e", "many.arc", LONG}, [&] { return FilesIn(LONG); });
  RunResult run = Vornith({"/p", "many.arc", LONG});
  EXPECT_EQ(run.status, ExitCodeOf(-1));
  EXPECT_EQ(run.output, Lines({"Can't update file " + Path("many.arc")}));
  run = Vornith({"/e", "many.arc", "beside"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(FilesIn("beside"), static_cast<std::uintmax_t>(MANY));
  run = WaitProgram(held);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(FilesIn(LONG), static_cast<std::uintmax_t>(MANY));

  const std::string many = Read("many.arc").value_or("");
  held = StartStoppedMidway({"/p", "many.arc", LONG}, [&] { return SizeOf("many.arc"); });
  run = Vornith({"/e", "many.arc", "shut-out"});
  EXPECT_EQ(run.status, ExitCodeOf(-1));
  EXPECT_EQ(run.output, Lines({"Can't open dir file " + Path("many.arc")}));
  EXPECT_FALSE(Exists("shut-out"));
  EXPECT_EQ(WaitProgram(held).status, 0);
  EXPECT_GT(SizeOf("many.arc"), many.size());

  // Then started together, as they come.
  int grouped = 0, expanded = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    Write("a.arc", original_);
    const std::string copy = "copy" + std::to_string(round);
    const Started group = StartProgram(ToolPath(), {"/p", "a.arc", "out"}, folder_);
    const Started expand = StartProgram(ToolPath(), {"/e", "a.arc", copy}, folder_);
    const RunResult group_run = WaitProgram(group);
    const RunResult expand_run = WaitProgram(expand);
    if (group_run.status == 0) {
      ++grouped;
    } else {
      EXPECT_EQ(group_run.status, ExitCodeOf(-1));
      EXPECT_EQ(group_run.output, Lines({"Can't update file " + Path("a.arc")}));
    }
    if (expand_run.status == 0) {
      ++expanded;
      // What expand saw was one whole archive: all old or all new.
      const bool all_old = Read(copy + "/" + Name(0)) == Old(0);
      for (int i = 0; i < COUNT; ++i) {
        EXPECT_TRUE(Read(copy + "/" + Name(i)) == (all_old ? Old(i) : New(i))) << Name(i);
      }
    } else {
      EXPECT_EQ(expand_run.status, ExitCodeOf(-1));
      EXPECT_EQ(expand_run.output, Lines({"Can't open dir file " + Path("a.arc")}));
    }
    EXPECT_TRUE(ExpandsTo("check" + std::to_string(round), group_run.status == 0));
  }
  std::printf("of 10 rounds, group went through in %d and expand in %d\n", grouped, expanded);
}

TEST_F(ConcurrencyTest, TwoGroupsStartedTogether) {
  // First with certain contention: the second starts while the first is
  // stopped midway, holding the archive alone, and is shut out.
  ASSERT_NO_FATAL_FAILURE(MakeMany(true));
  const std::string many = Read("many.arc").value_or("");
  const Started held =
      StartStoppedMidway({"/p", "many.arc", LONG}, [&] { return SizeOf("many.arc"); });
  const RunResult shut_out = Vornith({"/p", "many.arc", LONG});
  EXPECT_EQ(shut_out.status, ExitCodeOf(-1));
  EXPECT_EQ(shut_out.output, Lines({"Can't open dir file " + Path("many.arc")}));
  EXPECT_EQ(WaitProgram(held).status, 0);
  // One set of blocks, each a header and the entry's number.
  std::size_t blocks = 0;
  for (int i = 0; i < MANY; ++i) blocks += 32 + std::to_string(i).size();
  EXPECT_EQ(SizeOf("many.arc"), many.size() + blocks);

  // Then started together, as they come.
  const std::size_t grown = COUNT * (32 + New(0).size());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    Write("a.arc", original_);
    const Started first = StartProgram(ToolPath(), {"/p", "a.arc", "out"}, folder_);
    const Started second = StartProgram(ToolPath(), {"/p", "a.arc", "out"}, folder_);
    int through = 0;
    for (const RunResult& run : {WaitProgram(first), WaitProgram(second)}) {
      if (run.status == 0) {
        ++through;
        continue;
      }
      EXPECT_EQ(run.status, ExitCodeOf(-1));
      EXPECT_TRUE(run.output == Lines({"Can't update file " + Path("a.arc")}) ||
                  run.output == Lines({"Can't open dir file " + Path("a.arc")}))
          << run.output;
    }
    EXPECT_GE(through, 1);
    // Each run that went through appended one whole set of blocks; no other bytes.
    EXPECT_EQ(Read("a.arc").value_or("").size(), original_.size() + through * grown);
    EXPECT_TRUE(ExpandsTo("check" + std::to_string(round), true));
  }
}

// A file another program reads is grouped; one it holds for writing is named
// and keeps its old block, so the edit being made there is not lost unseen.
TEST_F(ConcurrencyTest, GroupReadsAlongsideReadersAndNamesFilesHeldByWriters) {
  FileRef reader, writer;
  ASSERT_TRUE(OpenPath(Path("out/" + Name(0)).c_str(), OPEN_SHARED_READ, &reader));
  ASSERT_TRUE(OpenPath(Path("out/" + Name(1)).c_str(), OPEN_EXCLUSIVE_UPDATE, &writer));
  const RunResult run = Vornith({"/p", "a.arc", "out"});
  CloseFile(reader);
  CloseFile(writer);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines;
  for (int i = 0; i < COUNT; ++i) {
    lines.push_back((i == 1 ? "Can't group file " : "") + Path("out/" + Name(i)));
  }
  EXPECT_EQ(run.output, Lines(lines));
  ASSERT_EQ(Vornith({"/e", "a.arc", "check"}).status, 0);
  EXPECT_TRUE(Read("check/" + Name(0)) == New(0));
  EXPECT_TRUE(Read("check/" + Name(1)) == Old(1));
}

}  // namespace
