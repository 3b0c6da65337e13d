// Links planted where expand is about to create: one that leads to a name not
// there yet must not make that name, and nothing is written through any link.
#include "tests/e2e/e2e_support.h"

namespace {

class LinksTest : public E2eTest {};

TEST_F(LinksTest, ADanglingLinkMakesNothingAnywhere) {
  ASSERT_TRUE(MakeFolderAt(Path("out")) && MakeFolderAt(Path("elsewhere")));
  // 0044_F.E is a link to a file not there yet, 004C_D a link to a folder not there yet.
  const bool made = MakeSymlink(Path("elsewhere/file"), Path("out/0044_F.E"), false) &&
                    MakeSymlink(Path("elsewhere/folder"), Path("out/004C_D"), true);
  SKIP_UNLESS(made, "symbolic links cannot be made here");
  ArchiveBuilder archive;
  archive.names = {"F", std::string("D") + Separator() + "f", "ok"};
  archive.exts = {"", "E"};
  const int block = archive.AddBlock("payload");
  for (std::uint16_t i = 0; i < 3; ++i) archive.AddEntry(i, 1, block);
  const std::string original = archive.Build();
  Write("a.arc", original);

  RunResult run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({"Can't create file " + Path("out/0044_F.E"),
                               "Can't create file " + Path("out/004C_D/f.E"),
                               Path("out/0054_ok.E")}));
  EXPECT_FALSE(Exists("elsewhere/file"));
  EXPECT_FALSE(Exists("elsewhere/folder"));
  EXPECT_EQ(Read("out/0054_ok.E"), "payload");

  // Group reads nothing through them either: only the real file is taken, and
  // the links, which are there but cannot be taken, are named.
  run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({"Can't group file " + Path("out/0044_F.E"),
                               "Can't group file " + Path("out/004C_D/f.E"),
                               Path("out/0054_ok.E")}));
  EXPECT_FALSE(Exists("elsewhere/file"));
}

}  // namespace
