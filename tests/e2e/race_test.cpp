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
// folder, over and over from midway through the run to its end, sends nothing there.
TEST_F(RaceE2eTest, TheOutputFolderSwappedForALinkIsNeverLeft) {
  const int count = 3000;
  ArchiveBuilder archive;
  archive.names = {"S/F"};
  archive.exts = {"", "X"};
  const int block = archive.AddBlock("inside");
  for (int i = 0; i < count; ++i) archive.AddEntry(0, 1, block);
  Write("a.arc", archive.Build());
  ASSERT_TRUE(MakeFolderAt(Path("other")));
  Write("other/keep", "kept");
  SKIP_UNLESS(MakeSymlink(Path("other"), Path("bait"), true), "symbolic links cannot be made here");
  const bool can_exchange = StartExchanging(Path("other"), Path("bait"));
  StopExchanging();  // an even number of exchanges: both names back in place
  SKIP_UNLESS(can_exchange, "two names cannot be exchanged atomically here");

  long exchanges_while_held = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RemoveTree(Path("out"));
    ASSERT_TRUE(MakeFolderAt(Path("out")));
    // Stopped on its full output pipe partway through the entries: the run is
    // inside the folder and cannot end until its output is read, so every
    // exchange made before then is made while it goes on.
    const Started run = StartStoppedMidway({"/e", "a.arc", "out"}, [&] { return FilesIn("out"); });
    const std::uintmax_t reached = FilesIn("out");
    const bool racing = StartExchanging(Path("out"), Path("bait"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ExchangesSoFar() < 1000 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    const long held = ExchangesSoFar();
    const RunResult result = WaitProgram(run);
    const long to_the_end = ExchangesSoFar() - held;  // while it made the rest of its entries
    StopExchanging();
    ASSERT_TRUE(racing) << "the exchanging could not start";
    EXPECT_GT(reached, 0u) << "the run had made no entry when the swapping began";
    EXPECT_LT(reached, static_cast<std::uintmax_t>(count)) << "the run was not stopped midway";
    EXPECT_GT(held, 1) << "no exchange beyond the first while the run was held";
    EXPECT_GT(to_the_end, 0) << "no exchange while the run made the rest of its entries";
    exchanges_while_held += held;
    EXPECT_EQ(result.status, 0);
    // Entries made before the swapping and after it all went to the folder the run holds.
    for (int i = 0; i < count; i += 97) {
      const std::string name = "out/" + EntryFileName(archive.EntryPos(i), "S/F", "X");
      EXPECT_EQ(Read(name), "inside") << name;
    }
    // The other folder holds what it held: no folder, no file from the run.
    EXPECT_TRUE(Exists("other/keep"));
    EXPECT_EQ(FilesIn("other"), 1u);
  }
  std::printf("[  NOTE    ] exchanges made while the runs were held midway: %ld\n",
              exchanges_while_held);
}

}  // namespace
