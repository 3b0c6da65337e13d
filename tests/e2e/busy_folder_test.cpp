// Another program busy in the output folder with a temporary file of its own,
// as an editor is: expand and group must take every entry or name it, never
// pass one over in silence, and what group took must be exactly the edit.
// Natively every entry must be taken. Under Wine, Linux links are followed
// even when the exe asks for the link itself, so the exe confirms each
// existing file against its folder's listing and change time; in a folder that
// never stands still it may confirm none (group, which reads existing files,
// has taken anywhere from all to none of them here), and it names each one
// rather than risk it. There the test asks only that each is taken or named.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace {

class BusyFolderTest : public E2eTest {
 protected:
  static constexpr int COUNT = 300;

  static std::string Name(int i) { return EntryFileName(0x34 + 8 * i, "F", "E"); }
  static std::string Old(int i) { return "old " + std::to_string(i) + std::string(900, 'o'); }
  static std::string Edited(int i) {
    return "EDITED " + std::to_string(i) + std::string(1300 + i, 'E');
  }

  // Runs the tool while a thread keeps creating, writing and removing its own
  // file `folder`/~churn.tmp, a name that belongs to no entry. Returns the run
  // and how many such rounds the churner made while the run went on. A run so
  // quick that the churner got no round in (a loaded machine may not schedule
  // it) shows nothing: it is run again, after `prepare`, a few times.
  std::pair<RunResult, long> RunWhileChurning(const std::vector<std::string>& arguments,
                                              const std::string& folder,
                                              const std::function<void()>& prepare) {
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    const std::string churn = Path(folder + "/~churn.tmp");
    std::thread churner([&] {
      // Bounded in time, whatever happens to the run.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
      while (!stop && std::chrono::steady_clock::now() < deadline) {
        if (WriteWholeFile(churn, "a temporary file of another program") &&
            std::remove(churn.c_str()) == 0) {
          ++rounds;
        }
      }
    });
    RunResult run;
    long during = 0;
    for (int attempt = 0; attempt < 5 && during == 0; ++attempt) {
      prepare();
      const long start = rounds;
      while (rounds < start + 3) std::this_thread::yield();  // churning before the run starts
      const long before = rounds;
      run = Vornith(arguments);
      during = rounds - before;
    }
    stop = true;
    churner.join();
    EXPECT_FALSE(PathExists(churn));
    return {run, during};
  }
};

TEST_F(BusyFolderTest, EveryEntryIsTakenOrNamedWhileAnotherProgramChurnsItsOwnFile) {
  ArchiveBuilder archive;
  archive.names = {"F"};
  archive.exts = {"", "E"};
  for (int i = 0; i < COUNT; ++i) archive.AddEntry(0, 1, archive.AddBlock(Old(i)));
  ASSERT_EQ(archive.FirstEntryPos(), 0x34u);
  const std::string original = archive.Build();
  Write("a.arc", original);
  ASSERT_TRUE(MakeFolderAt(Path("out")));

  // Expand: each entry is written (its path) or named (Can't create file).
  auto [expand, expand_churn] = RunWhileChurning({"/e", "a.arc", "out"}, "out", [] {});
  EXPECT_EQ(expand.status, 0);
  EXPECT_GT(expand_churn, 0) << "the churner did not run while expand ran";
  std::vector<std::string> lines = SplitLines(expand.output);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(COUNT)) << expand.output;
  int created = 0;
  for (int i = 0; i < COUNT; ++i) {
    SCOPED_TRACE(Name(i));
    const std::string path = Path("out/" + Name(i));
    if (lines[i] == path) {
      ++created;
      EXPECT_EQ(Read("out/" + Name(i)), Old(i));
    } else {
      EXPECT_EQ(lines[i], "Can't create file " + path);
    }
  }
  if (!OnWindows()) {
    EXPECT_EQ(created, COUNT) << "expand refused entries of a folder merely busy";
  }

  // Every file edited, made where expand could not; then group, churning again.
  for (int i = 0; i < COUNT; ++i) Write("out/" + Name(i), Edited(i));
  // A group run again starts from the archive as it was.
  auto [group, group_churn] =
      RunWhileChurning({"/p", "a.arc", "out"}, "out", [&] { Write("a.arc", original); });
  EXPECT_EQ(group.status, 0);
  EXPECT_GT(group_churn, 0) << "the churner did not run while group ran";
  lines = SplitLines(group.output);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(COUNT)) << group.output;
  std::vector<bool> taken(COUNT, false);
  int grouped = 0;
  for (int i = 0; i < COUNT; ++i) {
    SCOPED_TRACE(Name(i));
    const std::string path = Path("out/" + Name(i));
    taken[i] = lines[i] == path;
    if (taken[i]) {
      ++grouped;
    } else {
      EXPECT_EQ(lines[i], "Can't group file " + path);
    }
  }
  if (!OnWindows()) {
    EXPECT_EQ(grouped, COUNT) << "group refused entries of a folder merely busy";
  }

  // The archive expands to the edit of every entry grouped, the old bytes of the rest.
  const RunResult check = Vornith({"/e", "a.arc", "check"});
  EXPECT_EQ(check.status, 0);
  for (int i = 0; i < COUNT; ++i) {
    SCOPED_TRACE(Name(i));
    EXPECT_EQ(Read("check/" + Name(i)), taken[i] ? Edited(i) : Old(i));
  }
  std::printf("[  NOTE    ] expand made %d of %d with %ld churn rounds during it; "
              "group took %d of %d with %ld churn rounds during it\n",
              created, COUNT, expand_churn, grouped, COUNT, group_churn);
}

}  // namespace
