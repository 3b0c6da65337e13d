// A folder group may not search, as a user who is not root: it cannot be
// looked into, so it is named once and no edit in it is dropped unseen, while
// a file that is there and cannot be read is still named as such.
#include <chrono>
#include <filesystem>

#include "archive/format.h"
#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

class SearchPermissionTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    unprivileged_.unprivileged = true;
  }
  void TearDown() override {
    // Let root's cleanup back in, whatever a case left.
    std::error_code ignored;
    fs::permissions(Path("out"), fs::perms::all, ignored);
    E2eTest::TearDown();
  }

  // The archive of `count` entries "F.B", expanded into "out" and each file
  // edited; the archive writable by the unprivileged run, its time an hour back.
  std::string Prepare(int count) {
    ArchiveBuilder archive;
    archive.names = {"F"};
    archive.exts = {"", "B"};
    for (int i = 0; i < count; ++i) archive.AddEntry(0, 1, archive.AddBlock("old"));
    first_entry_ = archive.FirstEntryPos();
    const std::string original = archive.Build();
    Write("a.arc", original);
    EXPECT_EQ(Vornith({"/e", "a.arc", "out"}).status, 0);
    for (int i = 0; i < count; ++i) Write("out/" + Name(i), "edited " + std::to_string(i));
    fs::permissions(Path("a.arc"), fs::perms::all);
    then_ = fs::last_write_time(Path("a.arc")) - std::chrono::hours(1);
    fs::last_write_time(Path("a.arc"), then_);
    return original;
  }

  std::string Name(int i) const { return EntryFileName(first_entry_ + 8 * i, "F", "B"); }

  // The data offset entry `i` of `archive` points at.
  std::uint32_t OffsetOf(const std::string& archive, int i) const {
    return U32At(archive, first_entry_ + 8 * i + DATA_OFFSET_AT);
  }

  RunOptions unprivileged_;
  std::uint32_t first_entry_ = 0;
  fs::file_time_type then_;
};

TEST_F(SearchPermissionTest, AFolderThatCannotBeSearchedIsNamedOnceAndTheArchiveLeftAlone) {
  SKIP_UNLESS(CanRunUnprivileged(), "no run without the rights to override permissions here");
  const std::string original = Prepare(3);
  const fs::perms readable = fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::others_read;
  const struct {
    const char* name;
    fs::perms folder;
  } cases[] = {
      {"read but no search (0644)", rw},
      {"no permission at all (0000)", fs::perms::none},
      {"search for the owner only (0700)", fs::perms::owner_all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(Path("out"), c.folder);
    const RunResult run = Vornith({"/p", "a.arc", "out"}, unprivileged_);
    fs::permissions(Path("out"), readable);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Lines({"Can't open folder " + Path("out/")}));
    EXPECT_NE(run.errors.find("Permission denied"), std::string::npos) << run.errors;
    EXPECT_EQ(Read("a.arc"), original);
    EXPECT_TRUE(fs::last_write_time(Path("a.arc")) == then_) << "the archive was rewritten";
  }
  // The folder searchable, a file in it that cannot be read is there and is
  // named; the others are taken.
  fs::permissions(Path("out/" + Name(1)), fs::perms::none);
  const RunResult run = Vornith({"/p", "a.arc", "out"}, unprivileged_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({Path("out/" + Name(0)), "Can't group file " + Path("out/" + Name(1)),
                               Path("out/" + Name(2))}));
}

// Search taken away while group runs: the folder is named once, nothing more
// is looked for, and what was taken before is kept.
TEST_F(SearchPermissionTest, SearchLostMidRunIsNamedOnceAndWhatWasTakenKept) {
  SKIP_UNLESS(CanRunUnprivileged(), "no run without the rights to override permissions here");
  constexpr int COUNT = 3000;
  const std::string original = Prepare(COUNT);
  // Stopped on its full output pipe, partway through the entries.
  const Started run = StartStoppedMidway({"/p", "a.arc", "out"},
                                         [&] { return SizeOf("a.arc"); }, unprivileged_);
  fs::permissions(Path("out"), fs::perms::owner_read | fs::perms::owner_write);
  const RunResult result = WaitProgram(run);
  fs::permissions(Path("out"), fs::perms::all);
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> lines = SplitLines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Can't open folder " + Path("out/"));
  const int taken = static_cast<int>(lines.size()) - 1;
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, COUNT) << "the run was not stopped midway";
  // Each entry named is grouped with its edit; every other one keeps its old block.
  const std::string now = Read("a.arc").value_or("");
  for (int i = 0; i < COUNT; ++i) {
    SCOPED_TRACE(i);
    if (i < taken) {
      ASSERT_EQ(lines[static_cast<std::size_t>(i)], Path("out/" + Name(i)));
      const std::string edited = "edited " + std::to_string(i);
      EXPECT_EQ(now.substr(OffsetOf(now, i) + 32, edited.size()), edited);
    } else {
      ASSERT_EQ(OffsetOf(now, i), OffsetOf(original, i));
    }
  }
}

}  // namespace
