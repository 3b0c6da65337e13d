// The command line: argument counts, options, path resolution, archive opening.
#include "tests/e2e/e2e_support.h"

namespace {

// Fixture whose only state is the usage text that every malformed command line must print.
class CommandLineTest : public E2eTest {
 protected:
  // Built with Lines so it carries the same line ends the tool prints; each wrong case must match
  // it byte for byte.
  const std::string usage_ = Lines({"Usage: vornith.exe [option] arc_file extract_path",
                                    "Option:", "/e - expand files", "/p - group files"});
};

TEST_F(CommandLineTest, WrongCommandLinesPrintUsage) {
  Write("a.arc", SampleArchive().Build());
  // Too few or too many arguments, near misses of an option (dash, no slash, extra letter,
  // trailing space, empty) and swapped positions.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/e"}, {"/e", "a.arc"}, {"/e", "a.arc", "out", "more"},
      {"-e", "a.arc", "out"}, {"e", "a.arc", "out"}, {"/", "a.arc", "out"},
      {"/ex", "a.arc", "out"}, {"/E ", "a.arc", "out"}, {"", "a.arc", "out"},
      {"a.arc", "/e", "out"},  // the arguments are positional
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
    const RunResult run = Vornith(arguments);
    // Every wrong command line ends with status -1, taken through ExitCodeOf.
    EXPECT_EQ(run.status, ExitCodeOf(-1));
    EXPECT_EQ(run.output, usage_);
  }
  // A refused command line never makes the output folder.
  EXPECT_FALSE(Exists("out"));
}

TEST_F(CommandLineTest, BothSpellingsOfEachOptionWork) {
  for (const char* option : {"/e", "/E", "/p", "/P"}) {
    SCOPED_TRACE(option);
    Write("a.arc", SampleArchive().Build());
    // The letter after the slash picks the command; either case of 'e' means expand, anything else
    // here means group.
    const bool expand = option[1] == 'e' || option[1] == 'E';
    const RunResult run = Vornith({option, "a.arc", "out"});
    EXPECT_EQ(run.status, 0);
    // Group finds no folder to put back until expand has made it.
    EXPECT_EQ(run.output, expand ? Lines({Path("out/0044_TILES.DAT"), Path("out/004C_MAP.DAT"),
                                          Path("out/0054_SPRITES8.DAT")})
                                 : Lines({"Can't open folder " + Path("out/")}));
    // Removed after each option so the next one starts without out/; otherwise group after expand
    // would find the folder.
    RemoveTree(Path("out/"));
  }
}

TEST_F(CommandLineTest, RelativePathsAreTakenFromTheStartingFolder) {
  Write("a.arc", SampleArchive().Build());
  // Neither sub nor x exists, so the run succeeds only if each ".." is folded into the path text
  // from the starting folder rather than walked on disk.
  const RunResult run = Vornith({"/e", "./sub/../a.arc", "x/../out/"});
  EXPECT_EQ(run.status, 0);
  // Only the first printed line is checked: it must lie in out/ below the starting folder.
  EXPECT_EQ(run.output.substr(0, Path("out/0044_TILES.DAT").size()), Path("out/0044_TILES.DAT"));
}

TEST_F(CommandLineTest, AMissingArchiveIsNamedByItsAbsolutePath) {
  for (const char* option : {"/e", "/p"}) {
    // The name is given relative, yet the message shows the absolute path.
    const RunResult run = Vornith({option, "none.arc", "out"});
    EXPECT_EQ(run.status, ExitCodeOf(-1));
    EXPECT_EQ(run.output, Lines({"Can't open dir file " + Path("none.arc")}));
  }
  EXPECT_FALSE(Exists("out"));
}

TEST_F(CommandLineTest, DamagedDirectoriesAreReported) {
  const std::string good = SampleArchive().Build();
  // Each case breaks the directory header: no bytes, one byte short of 32, a dir_size below 32,
  // one past the file's end, or the largest 32-bit value.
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
      // Even group, which writes archives, leaves a damaged one untouched.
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

namespace {

// Checks the second line, on standard error, that a refused run writes beside its one line on
// standard output.
class ReasonTest : public E2eTest {};

// A refusal of the whole run keeps its one line on standard output, which
// scripts read, and says why on standard error: the system's own words for
// what the system refused, the check that failed for what the tool refused.
TEST_F(ReasonTest, ARefusedRunSaysWhyOnStandardError) {
  Write("short.arc", "short");
  Write("a.arc", SampleArchive().Build());
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string shown;   // the path in both lines
    const char* line;    // standard output's line, before the path
    int status;
    // An empty reason accepts any single line of the system's text.
    const char* reason;  // exactly, or "" for the system's own words
  } cases[] = {
      {"missing archive", {"/e", "none.arc", "out"}, Path("none.arc"), "Can't open dir file ", -1,
       ""},
      {"damaged archive", {"/e", "short.arc", "out"}, Path("short.arc"), "Damaged dir file ", -1,
       "it is 5 bytes long, shorter than the 32-byte directory header"},
      {"group's folder missing", {"/p", "a.arc", "gone"}, Path("gone/"), "Can't open folder ", 0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Vornith(c.arguments);
    EXPECT_EQ(run.status, ExitCodeOf(c.status));
    EXPECT_EQ(run.output, Lines({c.line + c.shown}));
    // Standard error starts with "vornith: ", the shown path and ": ", and the reason follows.
    const std::string head = "vornith: " + c.shown + ": ";
    ASSERT_EQ(run.errors.compare(0, head.size(), head), 0) << run.errors;
    const std::string reason = run.errors.substr(head.size());
    if (*c.reason != '\0') {
      // A tool-made reason is exact, followed by the console's own line end.
      EXPECT_EQ(reason, c.reason + std::string(ConsoleNewline()));
    } else {
      // One line, in the system's words: more than a line end.
      EXPECT_GT(reason.size(), std::string(ConsoleNewline()).size() + 3) << reason;
      // The first '\n' being the last character means the reason is one line.
      EXPECT_EQ(reason.find('\n'), reason.size() - 1) << reason;
    }
  }
  // Neither the missing archive nor group's missing folder leads to any folder being made.
  EXPECT_FALSE(Exists("out"));
  EXPECT_FALSE(Exists("gone"));
}

}  // namespace
