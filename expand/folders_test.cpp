#include "expand/folders.h"

#include "tests/support/core_test.h"

namespace {

class FoldersTest : public CoreTest {
 protected:
  Calls FolderCalls() {
    return CallsStartingWith({"OpenFolder", "MakeFolderByPath", "MakeLevel"});
  }
  void UseWindows() {
    Disk().windows = true;
    Disk().folders = {"D:"};
  }
  // Walks `path` with the output folder `base`, as expand does for one entry.
  void Walk(const char* base, const char* path) {
    OutputFolder output;
    output.path = base;
    EnsureFolders(output, path);
    ReleaseOutputFolder(output);
  }
};

TEST_F(FoldersTest, MakesTheOutputFolderByPathAndLevelsBelowItInside) {
  OutputFolder output;
  output.path = "/w/out/";
  EnsureFolders(output, "/w/out/sub/deep/0024_NAME.EXT");
  EXPECT_EQ(FolderCalls(),
            (Calls{"OpenFolder /w/out/", "MakeFolderByPath /w", "MakeFolderByPath /w/out",
                   "OpenFolder /w/out/", "MakeLevel /w/out/ sub", "MakeLevel /w/out/ sub/deep"}));
  EXPECT_EQ(Disk().folders, (std::set<std::string>{"/", "/w", "/w/out", "/w/out/sub",
                                                   "/w/out/sub/deep"}));

  // The next entry: the folder is held, its path never looked up again.
  Disk().calls.clear();
  EnsureFolders(output, "/w/out/sub/deep/002C_NAME.EXT");
  EXPECT_EQ(FolderCalls(), (Calls{"MakeLevel /w/out/ sub", "MakeLevel /w/out/ sub/deep"}));
  ReleaseOutputFolder(output);
}

TEST_F(FoldersTest, AFileInTheOutputFolderItselfNeedsNoWalk) {
  Walk("/out/", "/out/0024_NAME.EXT");
  EXPECT_EQ(FolderCalls(), Calls{});
  EXPECT_EQ(Disk().folders.count("/out"), 0u);
}

TEST_F(FoldersTest, SplitsAndWalksAsTheLevelsSay) {
  const struct {
    const char* name;
    bool windows;
    const char* base;
    const char* path;
    Calls levels;
  } cases[] = {
      {"doubled separator: no empty level", false, "/out/", "/out//sub/f",
       {"MakeLevel /out/ sub"}},
      {"dot levels: made as walked, nothing above the folder", false, "/out/",
       "/out/0044_/./x/../y/f",
       {"MakeLevel /out/ 0044_", "MakeLevel /out/ 0044_/x", "MakeLevel /out/ 0044_/y"}},
      {"a dot-dot that climbs out ends the walk", false, "/out/", "/out/a/../../b/f",
       {"MakeLevel /out/ a"}},
      {"forward slash inside a level", true, "D:\\out\\", "D:\\out\\a/b\\f",
       {"MakeLevel D:\\out\\ a/b"}},
      {"forward slash ends the folder part", true, "D:\\out\\", "D:\\out\\a/f", {}},
      {"trail byte that looks like a separator", true, "D:\\out\\", "D:\\out\\a\x81\\b\\f",
       {"MakeLevel D:\\out\\ a\x81\\b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.windows) UseWindows();
    Disk().lead_bytes = {0x81};
    Walk(c.base, c.path);
    EXPECT_EQ(CallsStartingWith({"MakeLevel"}), c.levels);
  }
}

TEST_F(FoldersTest, AnOutputFolderThatCannotBeMadeGetsNoLevels) {
  Disk().files["/w"] = "a file where a folder should be";
  Walk("/w/out/", "/w/out/sub/f");
  EXPECT_EQ(FolderCalls(), (Calls{"OpenFolder /w/out/", "MakeFolderByPath /w",
                                  "MakeFolderByPath /w/out", "OpenFolder /w/out/"}));
}

TEST_F(FoldersTest, AFolderPartPast255CharactersIsCut) {
  const std::string level(200, 'a');
  const std::string second(100, 'b');
  Disk().folders.insert("/out");
  // "/out/" + 200 + "/" is 206 characters; the second level's separator would be the 307th.
  Walk("/out/", ("/out/" + level + "/" + second + "/f").c_str());
  EXPECT_EQ(CallsStartingWith({"MakeLevel"}), Calls{"MakeLevel /out/ " + level});
}

}  // namespace
