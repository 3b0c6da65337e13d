#include "expand/folders.h"

#include <cstring>

#include "folder/paths.h"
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
  // Resolves `path` below the output folder `base` and makes its levels, as
  // expand does for one entry; false when the name was refused.
  bool Walk(const char* base, const char* path) {
    char relative[PATH_BYTES];
    if (!ResolveInside(path, base, relative)) return false;
    EntryFolder output;
    made_ = EnsureFolders(output, base, relative, &reason_);
    ReleaseEntryFolder(output);
    return true;
  }
  bool made_ = false;
  std::string reason_;
};

// Each level is made, or entered, from the one made just before it and let go
// once the next is held: a file n levels down costs n folder calls, not n².
TEST_F(FoldersTest, MakesTheOutputFolderByPathAndEachLevelInsideTheLastOne) {
  EntryFolder output;
  std::string reason;
  EXPECT_TRUE(EnsureFolders(output, "/w/out/", "sub/deep/0024_NAME.EXT", &reason));
  EXPECT_EQ(FolderCalls(),
            (Calls{"OpenFolder /w/out/", "MakeFolderByPath /w", "MakeFolderByPath /w/out",
                   "OpenFolder /w/out/", "MakeLevel /w/out/ sub", "MakeLevel /w/out/sub deep"}));
  EXPECT_EQ(Disk().folders, (std::set<std::string>{"/", "/w", "/w/out", "/w/out/sub",
                                                   "/w/out/sub/deep"}));

  // The next entry: the folder is held, its path never looked up again, and
  // levels that are there are entered as they are.
  Disk().calls.clear();
  EXPECT_TRUE(EnsureFolders(output, "/w/out/", "sub/deep/002C_NAME.EXT", &reason));
  EXPECT_EQ(Disk().calls, (Calls{"MakeLevel /w/out/ sub", "MakeLevel /w/out/sub deep",
                                 "CloseFolder /w/out/sub", "CloseFolder /w/out/sub/deep"}));
  ReleaseEntryFolder(output);
}

// The output folder is there before the entry's block is read, also when the
// file lies in it directly and no level below it is made.
TEST_F(FoldersTest, AFileInTheOutputFolderItselfMakesTheOutputFolderOnly) {
  EXPECT_TRUE(Walk("/out/", "/out/0024_NAME.EXT"));
  EXPECT_TRUE(made_);
  EXPECT_EQ(FolderCalls(),
            (Calls{"OpenFolder /out/", "MakeFolderByPath /out", "OpenFolder /out/"}));
  EXPECT_EQ(Disk().folders.count("/out"), 1u);
}

// A level that cannot be made or entered ends the walk, says why, and lets
// go of the level held above it.
TEST_F(FoldersTest, ALevelThatCannotBeMadeEndsTheWalkWithItsReason) {
  Disk().folders.insert("/out");
  Disk().folders.insert("/out/a");
  Disk().files["/out/a/b"] = "a file where a folder should be";
  EXPECT_TRUE(Walk("/out/", "/out/a/b/c/f"));
  EXPECT_FALSE(made_);
  EXPECT_EQ(reason_, "refused");
  EXPECT_EQ(CallsStartingWith({"MakeLevel", "CloseFolder"}),
            (Calls{"MakeLevel /out/ a", "MakeLevel /out/a b", "CloseFolder /out/a",
                   "CloseFolder /out/"}));
}

// Folders are made for the name as it was resolved and accepted, never for
// the levels a name passes through on the way: a name that wanders makes only
// the folders its file lies in, and one that leaves makes none.
TEST_F(FoldersTest, MakesOnlyTheLevelsOfTheResolvedName) {
  const struct {
    const char* name;
    bool windows;
    const char* base;
    const char* path;
    bool accepted;
    Calls levels;
  } cases[] = {
      {"doubled separator: no empty level", false, "/out/", "/out//sub//f", true,
       {"MakeLevel /out/ sub"}},
      {"dot levels: only the folders the file lies in", false, "/out/",
       "/out/0044_/./x/../y/f", true, {"MakeLevel /out/ 0044_", "MakeLevel /out/0044_ y"}},
      {"a name that wanders back to a file makes no folder", false, "/out/", "/out/0044_/./x/..",
       true, {}},
      {"a name that leaves and comes back makes only its own", false, "/out/",
       "/out/a/../../out/b/f", true, {"MakeLevel /out/ b"}},
      {"a name that leaves makes nothing", false, "/out/", "/out/a/b/../../../x/f", false, {}},
      {"a name for the folder itself makes nothing", false, "/out/", "/out/a/..", false, {}},
      {"forward slash also splits", true, "D:\\out\\", "D:\\out\\a/b\\f", true,
       {"MakeLevel D:\\out\\ a", "MakeLevel D:\\out\\a b"}},
      {"trail byte that looks like a separator", true, "D:\\out\\", "D:\\out\\a\x81\\b\\f",
       true, {"MakeLevel D:\\out\\ a\x81\\b"}},
      {"trail byte before a dot-dot level", true, "D:\\out\\",
       "D:\\out\\a\x81\\..\\f", true, {"MakeLevel D:\\out\\ a\x81\\.."}},
      {"a share whose name ends in a trail byte", true, "\\\\srv\\s\x81\\\\out\\",
       "\\\\srv\\s\x81\\\\out\\x/f", true, {"MakeLevel \\\\srv\\s\x81\\\\out\\ x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.windows) UseWindows();
    Disk().lead_bytes = {0x81};
    Disk().folders.insert(std::string(c.base, std::strlen(c.base) - 1));
    EXPECT_EQ(Walk(c.base, c.path), c.accepted);
    EXPECT_EQ(CallsStartingWith({"MakeLevel"}), c.levels);
  }
}

TEST_F(FoldersTest, AnOutputFolderThatCannotBeMadeGetsNoLevels) {
  Disk().files["/w"] = "a file where a folder should be";
  EXPECT_TRUE(Walk("/w/out/", "/w/out/sub/f"));
  EXPECT_FALSE(made_);
  EXPECT_EQ(reason_, "no such folder");
  EXPECT_EQ(FolderCalls(), (Calls{"OpenFolder /w/out/", "MakeFolderByPath /w",
                                  "MakeFolderByPath /w/out", "OpenFolder /w/out/"}));
}

// Every level of a name that fits is made, however long the levels are.
TEST_F(FoldersTest, LongLevelsAreMadeWhole) {
  const std::string level(200, 'a');
  const std::string second(40, 'b');
  Disk().folders.insert("/out");
  EXPECT_TRUE(Walk("/out/", ("/out/" + level + "/" + second + "/f").c_str()));
  EXPECT_EQ(CallsStartingWith({"MakeLevel"}),
            (Calls{"MakeLevel /out/ " + level, "MakeLevel /out/" + level + " " + second}));
}

}  // namespace
