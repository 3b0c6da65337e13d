// The output folder taken away while a run holds it, and a link to another
// folder put in its place: nothing the run does reaches that folder, and
// nothing of it enters the archive.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "archive/format.h"
#include "tests/e2e/e2e_support.h"

namespace {

class SwappedFolderTest : public E2eTest {
 protected:
  static constexpr int COUNT = 3000;

  static std::string Name(int i) { return EntryFileName(0x34 + 8 * i, "F", "B"); }
  static std::string Old(int i) { return "old " + std::to_string(i); }
  static std::string Edited(int i) { return "edited " + std::to_string(i); }
  static std::string Theirs(int i) { return "theirs " + std::to_string(i); }
};

TEST_F(SwappedFolderTest, ALinkPutInTheFolderPlaceLeadsNowhere) {
  ArchiveBuilder archive;
  archive.names = {"F"};
  archive.exts = {"", "B"};
  for (int i = 0; i < COUNT; ++i) archive.AddEntry(0, 1, archive.AddBlock(Old(i)));
  const std::string original = archive.Build();
  std::uintmax_t full_size = original.size();  // the archive with every entry grouped
  for (int i = 0; i < COUNT; ++i) full_size += 32 + Edited(i).size();
  const struct {
    const char* name;
    bool group;
    bool keep;  // the folder is renamed, not removed
  } cases[] = {
      {"expand, folder removed", false, false},
      {"expand, folder renamed", false, true},
      {"group, folder removed", true, false},
      {"group, folder renamed", true, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "out" + std::to_string(index);
    const std::string other = "other" + std::to_string(index++);
    Write("a.arc", original);
    ASSERT_TRUE(MakeFolderAt(Path(other)));
    for (int i = 0; i < COUNT; ++i) Write(other + "/" + Name(i), Theirs(i));
    if (c.group) {
      ASSERT_TRUE(MakeFolderAt(Path(folder)));
      for (int i = 0; i < COUNT; ++i) Write(folder + "/" + Name(i), Edited(i));
    }
    // Stopped on its full output pipe, partway through the entries.
    const Started run = StartStoppedMidway(
        {c.group ? "/p" : "/e", "a.arc", folder},
        [&] { return c.group ? SizeOf("a.arc") : FilesIn(folder); });
    const std::uintmax_t reached = c.group ? SizeOf("a.arc") : FilesIn(folder);
    const bool swapped = ReplaceFolderWithLink(Path(folder), c.keep, Path(other));
    // Windows itself refuses: the run holds the folder without delete sharing.
    EXPECT_TRUE(swapped || OnWindows()) << "the folder could not be taken away";
    const RunResult result = WaitProgram(run);
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(reached, c.group ? full_size : COUNT) << "the run was not stopped midway";

    // The other folder holds exactly what it held.
    int changed = 0;
    for (int i = 0; i < COUNT; ++i) changed += Read(other + "/" + Name(i)) != Theirs(i);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(FilesIn(other), static_cast<std::uintmax_t>(COUNT));
    const std::string now = *Read("a.arc");
    EXPECT_EQ(now.find("theirs"), std::string::npos) << "a file of the other folder was grouped";

    // Renamed, the folder is still the one the run holds: it takes every
    // entry there. Removed, it is gone: expand names each entry it can no
    // longer create, group says so once and stops looking. (Under Wine a
    // renamed folder cannot be told from a removed one, and what the run then
    // says is not tested; that nothing reaches the other folder is.)
    if (swapped && c.keep && OnWindows()) continue;
    const std::vector<std::string> lines = SplitLines(result.output);
    const std::string shown = Path(folder + "/");
    int done = 0, not_created = 0, gone = 0, other_lines = 0;
    for (const std::string& line : lines) {
      if (line.rfind(shown, 0) == 0) {
        ++done;
      } else if (line.rfind("Can't create file " + shown, 0) == 0) {
        ++not_created;
      } else if (line == "Can't open folder " + shown) {
        ++gone;
      } else {
        ++other_lines;
        ADD_FAILURE() << "unexpected line " << line;
      }
    }
    if (!swapped || c.keep) {
      EXPECT_EQ(done, COUNT);
      EXPECT_EQ(not_created + gone, 0);
      if (c.group) {
        int moved = 0;
        for (int i = 0; i < COUNT; ++i) {
          moved += ReadU32(reinterpret_cast<const std::uint8_t*>(now.data()) +
                           archive.FirstEntryPos() + 8 * i + DATA_OFFSET_AT) >= original.size();
        }
        EXPECT_EQ(moved, COUNT);
      }
    } else if (c.group) {
      EXPECT_LT(done, COUNT);
      EXPECT_EQ(gone, 1);
      EXPECT_EQ(lines.back(), "Can't open folder " + shown);
    } else {
      EXPECT_GT(not_created, 0);
      EXPECT_EQ(done + not_created, COUNT);
    }
    EXPECT_EQ(other_lines, 0);
  }
}

}  // namespace
