// Grouping a folder back into its archive, and what survives a failed run.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "tests/e2e/e2e_support.h"

namespace {

class GroupE2eTest : public E2eTest {
 protected:
  std::string Archive() { return Read("a.arc").value_or(""); }
};

TEST_F(GroupE2eTest, EditedFilesComeBackAndTheRestStays) {
  ArchiveBuilder archive;
  archive.names = {"LONGER", "SHORTER", "EMPTIED", "SAME"};
  archive.exts = {"", "DAT"};
  for (std::uint16_t i = 0; i < 4; ++i) {
    archive.AddEntry(i, 1, archive.AddBlock("original " + std::to_string(i)));
  }
  Write("a.arc", archive.Build());
  ASSERT_EQ(Vornith({"/e", "a.arc", "out"}).status, 0);
  Write("out/004C_LONGER.DAT", std::string(100000, 'L'));
  Write("out/0054_SHORTER.DAT", "s");
  Write("out/005C_EMPTIED.DAT", "");
  const RunResult group = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(group.status, 0);
  EXPECT_EQ(group.output, Lines({Path("out/004C_LONGER.DAT"), Path("out/0054_SHORTER.DAT"),
                                 Path("out/005C_EMPTIED.DAT"), Path("out/0064_SAME.DAT")}));

  ASSERT_EQ(Vornith({"/e", "a.arc", "again"}).status, 0);
  EXPECT_TRUE(Read("again/004C_LONGER.DAT") == std::string(100000, 'L'));
  EXPECT_EQ(Read("again/0054_SHORTER.DAT"), "s");
  EXPECT_EQ(Read("again/005C_EMPTIED.DAT"), "");
  EXPECT_EQ(Read("again/0064_SAME.DAT"), "original 3");
}

TEST_F(GroupE2eTest, GroupingTwiceAppendsTwiceAndPointsAtTheNewest) {
  const std::string original = SampleArchive().Build();
  Write("a.arc", original);
  ASSERT_EQ(Vornith({"/e", "a.arc", "out"}).status, 0);
  Write("out/004C_MAP.DAT", "new map");
  const std::size_t grown = 3 * 32 + 10 + 7 + 0;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Vornith({"/p", "a.arc", "out"}).status, 0);
    const std::string now = Archive();
    ASSERT_EQ(now.size(), original.size() + run * grown);
    const std::size_t start = original.size() + (run - 1) * grown;
    EXPECT_EQ(U32At(now, 0x44 + 4), start);
    EXPECT_EQ(U32At(now, 0x4C + 4), start + 32 + 10);
    EXPECT_EQ(U32At(now, 0x54 + 4), start + 32 + 10 + 32 + 7);
    EXPECT_EQ(now.substr(start + 32 + 10 + 32, 7), "new map");
  }
}

TEST_F(GroupE2eTest, OnlyFilesOfHandledEntriesAreTaken) {
  ArchiveBuilder archive = SampleArchive();
  archive.AddEntry(0, 0, 0);  // ext_index 0: its name would be 005C_TILES.
  const std::string original = archive.Build();
  Write("a.arc", original);
  ASSERT_TRUE(MakeFolderAt(Path("out")));
  Write("out/005C_TILES.", "not an entry");
  Write("out/0064_TILES.DAT", "past the entries");
  Write("out/0044_TILES", "no extension");
  const RunResult run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(Archive(), original);
}

// A write that fails at any stage of appending leaves the old directory, and
// every old block, exactly as they were.
TEST_F(GroupE2eTest, AWriteFailingWhileAppendingKeepsTheOldDirectory) {
  SKIP_UNLESS(SupportsFileSizeLimit(), "a failing write cannot be arranged here");
  const std::string original = SampleArchive().Build();
  const long long length = static_cast<long long>(original.size());
  const struct {
    const char* name;
    long long limit;
    std::vector<std::string> lines;
  } cases[] = {
      {"first block header", length + 10, {}},
      {"second block header", length + 32 + 10 + 20, {"out/0044_TILES.DAT"}},
      {"second block data", length + 32 + 10 + 32 + 500, {"out/0044_TILES.DAT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("a.arc", original);
    ASSERT_EQ(Vornith({"/e", "a.arc", "out"}).status, 0);
    Write("out/004C_MAP.DAT", std::string(1000, 'm'));
    RunOptions limited;
    limited.file_size_limit = c.limit;
    const RunResult run = Vornith({"/p", "a.arc", "out"}, limited);
    EXPECT_EQ(run.status, 5);
    std::vector<std::string> lines;
    for (const std::string& line : c.lines) lines.push_back(Path(line));
    lines.push_back("Error writing to file in Copy...");
    EXPECT_EQ(run.output, Lines(lines));
    const std::string now = Archive();
    EXPECT_EQ(now.substr(0, original.size()), original);
    EXPECT_EQ(now.size(), static_cast<std::size_t>(c.limit));
  }
}

TEST_F(GroupE2eTest, AnArchiveHeldByAnotherProcessIsLeftAlone) {
  const std::string original = SampleArchive().Build();
  Write("a.arc", original);
  ASSERT_EQ(Vornith({"/e", "a.arc", "out"}).status, 0);
  Write("out/0044_TILES.DAT", "edited");

  FileRef reader;  // another reader: the update must wait for it
  ASSERT_TRUE(OpenPath(Path("a.arc").c_str(), OPEN_SHARED_READ, &reader));
  RunResult run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, ExitCodeOf(-1));
  EXPECT_EQ(run.output, Lines({"Can't update file " + Path("a.arc")}));
  CloseFile(reader);

  FileRef updater;  // a run holding the archive for update shuts every other run out
  ASSERT_TRUE(OpenPath(Path("a.arc").c_str(), OPEN_EXCLUSIVE_UPDATE, &updater));
  for (const char* option : {"/e", "/p"}) {
    run = Vornith({option, "a.arc", "out"});
    EXPECT_EQ(run.status, ExitCodeOf(-1));
    EXPECT_EQ(run.output, Lines({"Can't open dir file " + Path("a.arc")}));
  }
  CloseFile(updater);
  EXPECT_EQ(Archive(), original);
}

// A folder group cannot look into (a typo, a file, one another program holds
// shut) is named once; the archive is never opened for update, so neither
// its bytes nor its time change, and no edit is dropped unseen.
TEST_F(GroupE2eTest, AFolderThatCannotBeOpenedIsNamedAndTheArchiveLeftAlone) {
  const std::string original = SampleArchive().Build();
  Write("a.arc", original);
  ASSERT_EQ(Vornith({"/e", "a.arc", "out"}).status, 0);
  Write("out/0044_TILES.DAT", "edited");
  Write("a-file", "not a folder");
  // An hour back, so a rewrite within the clock's resolution shows too.
  const auto then = std::filesystem::last_write_time(Path("a.arc")) - std::chrono::hours(1);
  std::filesystem::last_write_time(Path("a.arc"), then);
  const struct {
    const char* name;
    const char* folder;
    bool held;  // another program holds it open with no sharing
  } cases[] = {{"no such folder", "ouy", false},
               {"a file for a folder", "a-file", false},
               {"held by another program", "out", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.held) {
      const bool held = HoldFolderUnshared(Path(c.folder));
      EXPECT_EQ(held, OnWindows());
      if (!held) continue;  // POSIX has no such hold
    }
    const RunResult run = Vornith({"/p", "a.arc", c.folder});
    ReleaseUnsharedFolder();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Lines({"Can't open folder " + Path(std::string(c.folder) + "/")}));
    EXPECT_EQ(Archive(), original);
    EXPECT_TRUE(std::filesystem::last_write_time(Path("a.arc")) == then);
  }
  // Let go, the folder is taken as usual.
  EXPECT_EQ(Vornith({"/p", "a.arc", "out"}).output,
            Lines({Path("out/0044_TILES.DAT"), Path("out/004C_MAP.DAT"),
                   Path("out/0054_SPRITES8.DAT")}));
}

// No write permission for anyone means read-only for every user, root too.
TEST_F(GroupE2eTest, AReadOnlyArchiveIsLeftAlone) {
  const std::string original = SampleArchive().Build();
  for (bool unprivileged : {false, true}) {
    SCOPED_TRACE(unprivileged ? "unprivileged" : "as the tests run");
    if (unprivileged && !CanRunUnprivileged()) continue;
    RunOptions options;
    options.unprivileged = unprivileged;
    SetReadOnly(Path("a.arc"), false);
    Write("a.arc", original);
    ASSERT_TRUE(SetReadOnly(Path("a.arc"), true));
    const std::string out = unprivileged ? "low" : "out";
    ASSERT_EQ(Vornith({"/e", "a.arc", out}, options).status, 0);
    const RunResult run = Vornith({"/p", "a.arc", out}, options);
    EXPECT_EQ(run.status, ExitCodeOf(-1));
    EXPECT_EQ(run.output, Lines({"Can't update file " + Path("a.arc")}));
    EXPECT_EQ(Archive(), original);
  }
  SetReadOnly(Path("a.arc"), false);
}

// A run killed anywhere leaves an archive whose every entry names its old or
// its new bytes, all of them new or the directory exactly the old one: the
// directory on disk only ever names blocks wholly written, and moves in one piece.
TEST_F(GroupE2eTest, AKilledRunNeverLeavesAMixedArchive) {
  constexpr int COUNT = 600;
  ArchiveBuilder archive;
  archive.names = {"F"};
  archive.exts = {"", "B"};
  auto old_bytes = [](int i) { return std::string(1024, static_cast<char>('a' + i % 26)); };
  auto new_bytes = [](int i) {
    return std::to_string(i) + std::string(1536, static_cast<char>('A' + i % 26));
  };
  for (int i = 0; i < COUNT; ++i) archive.AddEntry(0, 1, archive.AddBlock(old_bytes(i)));
  const std::string original = archive.Build();
  const std::uint32_t dir_size = archive.FirstEntryPos() + 8 * COUNT;
  auto name = [&](int i) { return EntryFileName(archive.EntryPos(i), "F", "B"); };
  ASSERT_TRUE(MakeFolderAt(Path("out")));
  for (int i = 0; i < COUNT; ++i) Write("out/" + name(i), new_bytes(i));
  std::string folder = "out";
  // The folder is renamed between runs: the length of its name sets how long
  // each printed line is.
  auto rename_folder = [&](const std::string& to) {
    std::filesystem::rename(Path(folder), Path(to));
    folder = to;
  };

  // Whether every entry names a whole block of its old or its new bytes, and
  // all are new or the directory is the old one.
  auto check = [&](bool* all_new) {
    const std::string now = Archive();
    *all_new = true;
    for (int i = 0; i < COUNT; ++i) {
      const std::uint32_t offset = U32At(now, archive.FirstEntryPos() + 8 * i + 4);
      const bool is_new = offset >= original.size();
      const std::string expected = is_new ? new_bytes(i) : old_bytes(i);
      if (offset + 32 + expected.size() > now.size() || U32At(now, offset) != expected.size() ||
          now.compare(offset + 32, expected.size(), expected) != 0) {
        ADD_FAILURE() << name(i) << " names no whole block of its old or new bytes";
        return;
      }
      *all_new = *all_new && is_new;
    }
    EXPECT_TRUE(*all_new || now.compare(0, dir_size, original, 0, dir_size) == 0)
        << "some entries moved, others not";
  };
  // Kills a started run and waits until it no longer holds the archive: under
  // Wine that hold may outlive its exit by a moment.
  auto kill = [&](const Started& group) {
    KillProgram(group);
    const RunResult result = WaitProgram(group);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    FileRef free_again;
    while (!OpenPath(Path("a.arc").c_str(), OPEN_EXCLUSIVE_UPDATE, &free_again) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CloseFile(free_again);
    return result;
  };

  // Known kill points while appending: a run stopped midway blocks in printing
  // the line of an entry it has just appended, before the directory is written.
  // Longer names fill the pipe after fewer entries.
  for (const std::size_t length : {100, 125, 150, 175}) {
    SCOPED_TRACE(length);
    rename_folder("o" + std::string(length, 'x'));
    Write("a.arc", original);
    const Started group =
        StartStoppedMidway({"/p", "a.arc", folder}, [&] { return SizeOf("a.arc"); });
    const std::uintmax_t size = SizeOf("a.arc");
    const RunResult killed = kill(group);
    // It was cut while appending: blocks were added behind the old ones, the
    // directory is still the old one, and entries were left to print.
    EXPECT_GT(size, original.size());
    EXPECT_EQ(ReadFileHead(Path("a.arc"), dir_size), original.substr(0, dir_size))
        << "the run was not stopped before its end";
    const auto printed = std::count(killed.output.begin(), killed.output.end(), '\n');
    EXPECT_LT(printed, COUNT);
    std::printf("stopped with %zu bytes appended after %ld lines\n",
                static_cast<std::size_t>(size - original.size()), static_cast<long>(printed));
    bool all_new = false;
    check(&all_new);
  }

  // Kills after random delays, spread over the time a whole run takes, land
  // anywhere: the directory write included. (A Windows pipe holds only a few
  // KiB, so there a run of these shorter lines stops midway too, and they land
  // before that point.)
  rename_folder("out");
  Write("a.arc", original);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Vornith({"/p", "a.arc", folder}).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start).count();
  std::mt19937 random(20261212);
  int finished = 0;
  for (int attempt = 0; attempt < 25; ++attempt) {
    SCOPED_TRACE(attempt);
    Write("a.arc", original);
    const Started group = StartProgram(ToolPath(), {"/p", "a.arc", folder}, folder_);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole + 1)));
    if (kill(group).status == 0) ++finished;
    bool all_new = false;
    check(&all_new);
  }
  std::printf("of 25 runs killed at random, %d had already finished\n", finished);
}

TEST_F(GroupE2eTest, NothingIsGroupedPastFourGibibytes) {
  const std::string original = SampleArchive().Build();
  Write("a.arc", original);
  ASSERT_EQ(Vornith({"/e", "a.arc", "out"}).status, 0);
  const std::uint64_t four_gib = 0x100000000ULL;

  // An entry file of 4 GiB cannot be described by a 32-bit data_size.
  ASSERT_TRUE(MakeSparseFile(Path("out/004C_MAP.DAT"), four_gib));
  RunResult run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({Path("out/0044_TILES.DAT"),
                               "Can't group file " + Path("out/004C_MAP.DAT"),
                               Path("out/0054_SPRITES8.DAT")}));
  const std::string grouped = Archive();
  EXPECT_EQ(grouped.size(), original.size() + 32 + 10 + 32);
  EXPECT_EQ(U32At(grouped, 0x4C + 4), U32At(original, 0x4C + 4));

  // An archive that already reaches 4 GiB can take no block that starts there.
  Write("out/004C_MAP.DAT", "small");
  Write("a.arc", original);
  ASSERT_TRUE(MakeSparseFile(Path("a.arc"), four_gib));
  run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({"Can't group file " + Path("out/0044_TILES.DAT"),
                               "Can't group file " + Path("out/004C_MAP.DAT"),
                               "Can't group file " + Path("out/0054_SPRITES8.DAT")}));
  EXPECT_EQ(ReadFileHead(Path("a.arc"), original.size()), original);
  RemoveTree(Path("out/"));
}

}  // namespace
