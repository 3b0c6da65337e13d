// The folder group reads from lies in an overlay's lower layer, as in a
// container whose image holds the game data, and is removed while group runs.
// Such a folder keeps reporting a link after its removal: group must still
// notice it is gone, say so once, and drop no edit in silence.
#include "archive/format.h"
#include "tests/e2e/e2e_support.h"

namespace {

class OverlayFolderTest : public E2eTest {
 protected:
  void TearDown() override {
    if (mounted_) UnmountOverlay(Path("merged"));
    E2eTest::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(OverlayFolderTest, ALowerLayerFolderRemovedMidRunIsNamedOnceAndWhatWasTakenKept) {
  constexpr int COUNT = 3000;
  ArchiveBuilder archive;
  archive.names = {"F"};
  archive.exts = {"", "B"};
  for (int i = 0; i < COUNT; ++i) archive.AddEntry(0, 1, archive.AddBlock("old"));
  const std::string original = archive.Build();
  auto name = [&](int i) { return EntryFileName(archive.FirstEntryPos() + 8 * i, "F", "B"); };
  auto edited = [](int i) { return "edited " + std::to_string(i); };
  for (const char* folder : {"lower", "lower/out", "upper", "work", "merged"}) {
    ASSERT_TRUE(MakeFolderAt(Path(folder)));
  }
  Write("lower/a.arc", original);
  for (int i = 0; i < COUNT; ++i) Write("lower/out/" + name(i), edited(i));
  std::string why;
  mounted_ = MountOverlay(Path("lower"), Path("upper"), Path("work"), Path("merged"), &why);
  SKIP_UNLESS(mounted_, why);

  // Stopped on its full output pipe, partway through the entries.
  const Started run = StartStoppedMidway({"/p", Path("merged/a.arc"), Path("merged/out")},
                                         [&] { return SizeOf("merged/a.arc"); });
  RemoveTree(Path("merged/out"));
  ASSERT_FALSE(Exists("merged/out")) << "the folder could not be removed";
  const RunResult result = WaitProgram(run);
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> lines = SplitLines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Can't open folder " + Path("merged/out/"));
  const int taken = static_cast<int>(lines.size()) - 1;
  EXPECT_LT(taken, COUNT) << "the run was not stopped midway";
  const std::string now = Read("merged/a.arc").value_or("");
  for (int i = 0; i < COUNT; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t at = U32At(now, archive.FirstEntryPos() + 8 * i + DATA_OFFSET_AT);
    if (i < taken) {
      ASSERT_EQ(lines[static_cast<std::size_t>(i)], Path("merged/out/" + name(i)));
      EXPECT_EQ(now.substr(at + 32, edited(i).size()), edited(i));
    } else {
      ASSERT_EQ(at, U32At(original, archive.FirstEntryPos() + 8 * i + DATA_OFFSET_AT));
    }
  }
}

}  // namespace
