// The folder group reads from is removed while group runs, on the file system
// the test folder lies on and in an overlay's lower layer, as in a container
// whose image holds the game data. Neither keeps a link count that tells:
// FUSE file systems report one link for every folder, and a lower layer's
// folder keeps its count after removal. Group must still notice the folder is
// gone, say so once, and drop no edit in silence.
#include <string>
#include <vector>

#include "archive/format.h"
#include "tests/e2e/e2e_support.h"

namespace {

class RemovedFolderTest : public E2eTest {
 protected:
  void TearDown() override {
    if (mounted_) UnmountOverlay(Path("merged"));
    E2eTest::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(RemovedFolderTest, AFolderRemovedMidRunIsNamedOnceAndWhatWasTakenKept) {
  constexpr int COUNT = 3000;
  ArchiveBuilder archive;
  archive.names = {"F"};
  archive.exts = {"", "B"};
  for (int i = 0; i < COUNT; ++i) archive.AddEntry(0, 1, archive.AddBlock("old"));
  const std::string original = archive.Build();
  auto name = [&](int i) { return EntryFileName(archive.FirstEntryPos() + 8 * i, "F", "B"); };
  auto edited = [](int i) { return "edited " + std::to_string(i); };
  const struct {
    const char* name;
    bool overlay;  // the folder and the archive lie in the overlay's lower layer
  } cases[] = {{"on the test folder's file system", false}, {"in an overlay's lower layer", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = c.overlay ? "merged/" : "plain/";
    const std::string made = c.overlay ? "lower/" : "plain/";
    const std::vector<std::string> folders =
        c.overlay ? std::vector<std::string>{"lower", "upper", "work", "merged"}
                  : std::vector<std::string>{"plain"};
    for (const std::string& folder : folders) ASSERT_TRUE(MakeFolderAt(Path(folder)));
    ASSERT_TRUE(MakeFolderAt(Path(made + "out")));
    Write(made + "a.arc", original);
    for (int i = 0; i < COUNT; ++i) Write(made + "out/" + name(i), edited(i));
    if (c.overlay) {
      std::string why;
      mounted_ = MountOverlay(Path("lower"), Path("upper"), Path("work"), Path("merged"), &why);
      SKIP_UNLESS(mounted_, why);  // the last case
    }

    // Stopped on its full output pipe, partway through the entries.
    const Started run = StartStoppedMidway({"/p", Path(top + "a.arc"), Path(top + "out")},
                                           [&] { return SizeOf(top + "a.arc"); });
    RemoveTree(Path(top + "out"));
    ASSERT_FALSE(Exists(top + "out")) << "the folder could not be removed";
    const RunResult result = WaitProgram(run);
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = SplitLines(result.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Can't open folder " + Path(top + "out/"));
    const int taken = static_cast<int>(lines.size()) - 1;
    EXPECT_LT(taken, COUNT) << "the run was not stopped midway";
    const std::string now = Read(top + "a.arc").value_or("");
    for (int i = 0; i < COUNT; ++i) {
      SCOPED_TRACE(i);
      const std::uint32_t at = U32At(now, archive.FirstEntryPos() + 8 * i + DATA_OFFSET_AT);
      if (i < taken) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i)], Path(top + "out/" + name(i)));
        EXPECT_EQ(now.substr(at + 32, edited(i).size()), edited(i));
      } else {
        ASSERT_EQ(at, U32At(original, archive.FirstEntryPos() + 8 * i + DATA_OFFSET_AT));
      }
    }
  }
}

}  // namespace
