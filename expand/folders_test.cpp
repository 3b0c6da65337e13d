#include "expand/folders.h"

#include "tests/support/core_test.h"

namespace {

class FoldersTest : public CoreTest {
 protected:
  Calls FolderCalls() { return CallsStartingWith({"ChangeFolder", "MakeFolder"}); }
  void UseWindows() {
    Disk().windows = true;
    Disk().folders = {"D:"};
    Disk().current = "D:";
  }
};

TEST_F(FoldersTest, WalksEveryLevelFromTheRoot) {
  EnsureFolders("/out/sub/0024_NAME.EXT", 0);
  const Calls walk{"ChangeFolder /", "MakeFolder out", "ChangeFolder /out/", "MakeFolder sub"};
  EXPECT_EQ(FolderCalls(), walk);
  EXPECT_EQ(Disk().current, "/out");
  EXPECT_EQ(Disk().folders, (std::set<std::string>{"/", "/out", "/out/sub"}));

  // Again: the same calls, both creations refused as the folders exist.
  Disk().calls.clear();
  EnsureFolders("/out/sub/0024_NAME.EXT", 0);
  EXPECT_EQ(FolderCalls(), walk);
  EXPECT_EQ(Disk().folders, (std::set<std::string>{"/", "/out", "/out/sub"}));
}

TEST_F(FoldersTest, WalksDrivePathsFromTheDriveRoot) {
  UseWindows();
  EnsureFolders("D:\\out\\sub\\0024_NAME.EXT", 0);
  EXPECT_EQ(FolderCalls(), (Calls{"ChangeFolder D:\\", "MakeFolder out", "ChangeFolder D:\\out\\",
                                  "MakeFolder sub"}));
  EXPECT_EQ(Disk().current, "D:\\out");
}

TEST_F(FoldersTest, SplitsAndWalksAsTheLevelsSay) {
  const struct {
    const char* name;
    bool windows;
    const char* path;
    Calls calls;
  } cases[] = {
      {"file in the root", false, "/0024_NAME.EXT", {}},
      {"doubled separator: an empty level", false, "/out//sub/f",
       {"ChangeFolder /", "MakeFolder out", "ChangeFolder /out/", "MakeFolder ",
        "ChangeFolder /out//", "MakeFolder sub"}},
      {"forward slash inside a level", true, "D:\\out\\a/b\\f",
       {"ChangeFolder D:\\", "MakeFolder out", "ChangeFolder D:\\out\\", "MakeFolder a/b"}},
      {"forward slash ends the folder part", true, "D:\\out\\a/f",
       {"ChangeFolder D:\\", "MakeFolder out"}},
      {"no drive part", true, "\\out\\f", {"ChangeFolder \\", "MakeFolder out"}},
      {"share levels are not created", true, "\\\\srv\\share\\out\\f",
       {"ChangeFolder \\\\srv\\share\\", "MakeFolder out"}},
      {"trail byte that looks like a separator", true, "D:\\a\x81\\b\\f",
       {"ChangeFolder D:\\", "MakeFolder a\x81\\b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.windows) UseWindows();
    Disk().folders.insert({"\\", "\\\\srv\\share"});
    Disk().lead_bytes = {0x81};
    EnsureFolders(c.path, 0);
    EXPECT_EQ(FolderCalls(), c.calls);
  }
}

TEST_F(FoldersTest, ALevelThatCannotBeEnteredEndsTheWalk) {
  Disk().failing = {"ChangeFolder /out/"};
  EnsureFolders("/out/sub/deep/f", 0);
  EXPECT_EQ(FolderCalls(), (Calls{"ChangeFolder /", "MakeFolder out", "ChangeFolder /out/"}));
  EXPECT_EQ(Disk().current, "/");
}

TEST_F(FoldersTest, AFolderPartPast255CharactersIsCut) {
  const std::string level(200, 'a');
  const std::string second(100, 'b');
  // "/" + 200 + "/" is 202 characters; the second level's separator would be the 303rd.
  EnsureFolders(("/" + level + "/" + second + "/f").c_str(), 0);
  EXPECT_EQ(FolderCalls(), (Calls{"ChangeFolder /", "MakeFolder " + level}));
}

}  // namespace
