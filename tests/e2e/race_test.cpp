// Runs raced by another process that swaps the output folder for a link to
// another folder while the run goes on.
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace {

class RaceE2eTest : public E2eTest {};

// Every entry makes a folder of its own below the output folder, so the walk
// enters the output folder for each one. Once the run has started in it, the
// run never looks its name up again: swapping the name for a link to another
// folder sends nothing there.
TEST_F(RaceE2eTest, TheOutputFolderSwappedForALinkIsNeverLeft) {
  const int count = OnWindows() ? 300 : 3000;
  ArchiveBuilder archive;
  archive.names = {"S/F"};
  archive.exts = {"", "X"};
  const int block = archive.AddBlock("inside");
  for (int i = 0; i < count; ++i) archive.AddEntry(0, 1, block);
  Write("a.arc", archive.Build());
  ASSERT_TRUE(MakeFolderAt(Path("other")));
  Write("other/keep", "kept");
  SKIP_UNLESS(MakeSymlink(Path("other"), Path("bait"), true), "symbolic links cannot be made here");

  long exchanges = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RemoveTree(Path("out"));
    ASSERT_TRUE(MakeFolderAt(Path("out")));
    Started run = StartProgram(ToolPath(), {"/e", "a.arc", "out"}, folder_);
    // The swapping starts once the run is inside the folder: its first entry's folder is there.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists("out/0034_S") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    const bool racing = StartExchanging(Path("out"), Path("bait"));
    const RunResult result = WaitProgram(run);
    if (racing) exchanges += StopExchanging();
    SKIP_UNLESS(racing, "two names cannot be exchanged atomically here");
    EXPECT_EQ(result.status, 0);
    for (int i = 0; i < count; i += 97) {
      const std::string name = "out/" + EntryFileName(archive.EntryPos(i), "S/F", "X");
      EXPECT_EQ(Read(name), "inside") << name;
    }
    // The other folder holds what it held: no folder, no file from the run.
    EXPECT_TRUE(Exists("other/keep"));
    EXPECT_FALSE(Exists("other/0034_S"));
    const std::string last = EntryFileName(archive.EntryPos(count - 1), "S/F", "X");
    EXPECT_FALSE(Exists("other/" + last.substr(0, last.find('/'))));
  }
  std::printf("exchanges made during the runs: %ld\n", exchanges);
  EXPECT_GT(exchanges, 0);
}

}  // namespace
