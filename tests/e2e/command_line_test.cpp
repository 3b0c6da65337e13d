// The command line: argument counts, options, path resolution, archive opening.
#include "tests/e2e/e2e_support.h"

namespace {

class CommandLineTest : public E2eTest {
 protected:
  const std::string usage_ = Lines({"Usage: vornith.exe [option] arc_file extract_path",
                                    "Option:", "/e - expand files", "/p - group files"});
};

TEST_F(CommandLineTest, WrongCommandLinesPrintUsage) {
  Write("a.arc", SampleArchive().Build());
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/e"}, {"/e", "a.arc"}, {"/e", "a.arc", "out", "more"},
      {"-e", "a.arc", "out"}, {"e", "a.arc", "out"}, {"/", "a.arc", "out"},
      {"/ex", "a.arc", "out"}, {"/E ", "a.arc", "out"}, {"", "a.arc", "out"},
      {"a.arc", "/e", "out"},  // the arguments are positional
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
    const RunResult run = Vornith(arguments);
    EXPECT_EQ(run.status, ExitCodeOf(-1));
    EXPECT_EQ(run.output, usage_);
  }
  EXPECT_FALSE(Exists("out"));
}

TEST_F(CommandLineTest, BothSpellingsOfEachOptionWork) {
  for (const char* option : {"/e", "/E", "/p", "/P"}) {
    SCOPED_TRACE(option);
    Write("a.arc", SampleArchive().Build());
    const bool expand = option[1] == 'e' || option[1] == 'E';
    const RunResult run = Vornith({option, "a.arc", "out"});
    EXPECT_EQ(run.status, 0);
    // Group finds no folder to put back until expand has made it.
    EXPECT_EQ(run.output, expand ? Lines({Path("out/0044_TILES.DAT"), Path("out/004C_MAP.DAT"),
                                          Path("out/0054_SPRITES8.DAT")})
                                 : Lines({"Can't open folder " + Path("out/")}));
    RemoveTree(Path("out/"));
  }
}

TEST_F(CommandLineTest, RelativePathsAreTakenFromTheStartingFolder) {
  Write("a.arc", SampleArchive().Build());
  const RunResult run = Vornith({"/e", "./sub/../a.arc", "x/../out/"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.substr(0, Path("out/0044_TILES.DAT").size()), Path("out/0044_TILES.DAT"));
}

TEST_F(CommandLineTest, AMissingArchiveIsNamedByItsAbsolutePath) {
  for (const char* option : {"/e", "/p"}) {
    const RunResult run = Vornith({option, "none.arc", "out"});
    EXPECT_EQ(run.status, ExitCodeOf(-1));
    EXPECT_EQ(run.output, Lines({"Can't open dir file " + Path("none.arc")}));
  }
  EXPECT_FALSE(Exists("out"));
}

TEST_F(CommandLineTest, DamagedDirectoriesAreReported) {
  const std::string good = SampleArchive().Build();
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"31 bytes", good.substr(0, 31)},
      {"dir_size 31", WithDirSize(good, 31)},
      {"dir_size past the end", WithDirSize(good, static_cast<std::uint32_t>(good.size() + 1))},
      {"dir_size 4 GiB - 1", WithDirSize(good, 0xFFFFFFFF)},
  };
  for (const auto& c : cases) {
    for (const char* option : {"/e", "/p"}) {
      SCOPED_TRACE(std::string(c.name) + " " + option);
      Write("a.arc", c.bytes);
      const RunResult run = Vornith({option, "a.arc", "out"});
      EXPECT_EQ(run.status, ExitCodeOf(-1));
      EXPECT_EQ(run.output, Lines({"Damaged dir file " + Path("a.arc")}));
      EXPECT_EQ(Read("a.arc"), c.bytes);
    }
  }
  EXPECT_FALSE(Exists("out"));
}

TEST_F(CommandLineTest, PathsTooLongToResolveAreRefused) {
  Write("a.arc", SampleArchive().Build());
  const std::string long_path(300, 'p');
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"/e", "a.arc", long_path}, {"/e", long_path, "out"}, {"/x", "a.arc", long_path}}) {
    const RunResult run = Vornith(arguments);
    EXPECT_EQ(run.status, ExitCodeOf(-1));
    EXPECT_EQ(run.output, Lines({"Can't resolve path " + long_path}));
  }
  EXPECT_FALSE(Exists("out"));
}

}  // namespace
