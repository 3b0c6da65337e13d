/*
 * Runs RunCommand end to end against CoreTest's test disk. Each test checks the exit status, the
 * text on standard output and standard error, and the disk calls that were made. RunTest wraps
 * each call in Capture, so console_ and errors_ hold only what that one run printed. Tests that
 * loop over cases call SetUp again for each case, so the disk, its call log and the captured text
 * start empty every time. The cases pin the order of work: the folder word is resolved before the
 * archive word, and both are resolved before an unknown option is reported or any file is opened.
 */
#include "cli/run.h"

#include <cstring>
#include <map>

#include "archive/run_state.h"
#include "tests/support/archive_builder.h"
#include "tests/support/core_test.h"

namespace {

// Must match USAGE_TEXT in cli/usage.cpp byte for byte, because the tests compare the whole
// console text against it.
const char* const USAGE =
    "Usage: vornith.exe [option] arc_file extract_path\nOption:\n/e - expand files\n"
    "/p - group files\n";

// Fixture for single runs: console_ and errors_ are overwritten by each Run, so they are read
// before the next one.
class RunTest : public CoreTest {
 protected:
  // Marks every word as exact with no reason, as for a command line whose characters all came
  // through.
  int Run(const std::vector<std::string>& words) {
    std::vector<ProgramArgument> arguments;
    for (const std::string& word : words) arguments.push_back(ProgramArgument{word, true, ""});
    return Run(arguments);
  }
  int Run(const std::vector<ProgramArgument>& arguments) {
    // Capture is started before RunCommand, and the text is taken right after it, so nothing
    // printed by later checks is mixed in.
    Capture();
    int status = RunCommand(arguments);
    console_ = Console();
    errors_ = Errors();
    return status;
  }
  std::string console_;
  std::string errors_;
};

// Any count other than three prints usage before a path is resolved, so the call log stays empty;
// the counts 4 and 5 show that extra words are not ignored.
TEST_F(RunTest, WrongArgumentCountsTouchNothing) {
  for (std::size_t count : {0, 1, 2, 4, 5}) {
    SCOPED_TRACE(count);
    SetUp();
    // Every word is "/e", a valid option, so only the count can cause the refusal.
    EXPECT_EQ(Run(std::vector<std::string>(count, "/e")), -1);
    EXPECT_EQ(console_, USAGE);
    EXPECT_EQ(Disk().calls, Calls{});
  }
}

// Options match only after a to z are upper-cased, so a trailing space, a dash, a missing slash or
// extra letters all select nothing.
TEST_F(RunTest, UnknownOptionsPrintUsageAfterBothPathsAreResolved) {
  for (const char* option : {"-e", "e", "/", "/ex", "/E ", "", "/x", "a.arc"}) {
    SCOPED_TRACE(option);
    SetUp();
    EXPECT_EQ(Run({option, "a.arc", "out"}), -1);
    EXPECT_EQ(console_, USAGE);
    // The folder (third word) is resolved before the archive (second word), and nothing is opened,
    // because the operation is chosen only after both paths are resolved.
    EXPECT_EQ(Disk().calls, (Calls{"FullPath out", "FullPath a.arc"}));
  }
}

TEST_F(RunTest, BothSpellingsSelectEachOperation) {
  const struct {
    const char* option;
    const char* first_open;
  } cases[] = {{"/e", "Open /a.arc read"}, {"/E", "Open /a.arc read"},
               {"/p", "Open /a.arc read"}, {"/P", "Open /a.arc read"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    SetUp();
    Disk().files["/a.arc"] = SampleArchive().Build();
    // Either case of the letter picks the operation. A group run opens an existing /out, so /out
    // is made beforehand; an expand run makes it itself.
    const bool group = c.option[1] == 'p' || c.option[1] == 'P';
    if (group) Disk().folders.insert("/out");
    EXPECT_EQ(Run({c.option, "a.arc", "out"}), 0);
    // Both operations first open the archive for reading; only group opens it again, for update.
    EXPECT_EQ(CallsStartingWith({"Open "}),
              (group ? Calls{c.first_open, "Open /a.arc update"} : Calls{c.first_open}));
    // Only expand writes the first entry's file; group writes no entry file here.
    EXPECT_EQ(Disk().files.count("/out/0044_TILES.DAT"), group ? 0u : 1u);
  }
}

TEST_F(RunTest, TheFolderEndsInExactlyOneSeparator) {
  // Relative, trailing, doubled and dotted forms all resolve to /out/, so each printed path has a
  // single separator after out.
  for (const char* folder : {"out", "out/", "/out", "/out//", "./out/."}) {
    SCOPED_TRACE(folder);
    SetUp();
    Disk().files["/a.arc"] = SampleArchive().Build();
    EXPECT_EQ(Run({"/e", "/a.arc", folder}), 0);
    EXPECT_EQ(console_, "/out/0044_TILES.DAT\n/out/004C_MAP.DAT\n/out/0054_SPRITES8.DAT\n");
  }
}

TEST_F(RunTest, PathsThatDoNotResolveStopTheRun) {
  // 300 bytes joined to the current folder cannot fit in PATH_BYTES, so resolving fails for either
  // word.
  const std::string long_name(300, 'n');
  EXPECT_EQ(Run({"/e", "a.arc", long_name}), -1);
  EXPECT_EQ(console_, "Can't resolve path " + long_name + "\n");
  EXPECT_EQ(Run({"/e", long_name, "out"}), -1);
  EXPECT_EQ(console_, "Can't resolve path " + long_name + "\n");
  // Neither failure reaches the archive: the run stops before any Open.
  EXPECT_EQ(CallsStartingWith({"Open"}), Calls{});
}

// A word the OS could not give exactly (a character the code page lacks, shown
// as '?') would name another place than the one typed: a path is refused before
// anything is looked up, an option selects nothing.
TEST_F(RunTest, ArgumentsNotGivenExactlyAreRefused) {
  const ProgramArgument expand{"/e", true, ""};
  const ProgramArgument archive{"/a.arc", true, ""};
  const ProgramArgument folder{"/out", true, ""};
  // exact is false, so ResolveArgument returns this reason without calling FullPath.
  const ProgramArgument inexact{"/L?dz", false, "a character the code page lacks"};
  const struct {
    const char* name;
    std::vector<ProgramArgument> arguments;
    std::string console;
    Calls calls;
  } cases[] = {
      {"folder", {expand, archive, inexact}, "Can't resolve path /L?dz\n", {}},
      {"archive", {expand, inexact, folder}, "Can't resolve path /L?dz\n", {"FullPath /out"}},
      {"option", {ProgramArgument{"/e", false, "a look-alike"}, archive, folder}, USAGE,
       {"FullPath /out", "FullPath /a.arc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Disk().files["/a.arc"] = SampleArchive().Build();
    EXPECT_EQ(Run(c.arguments), -1);
    EXPECT_EQ(console_, c.console);
    // The folder case logs no call and the archive case logs only the folder's FullPath, so an
    // inexact word is refused before the layer is asked.
    EXPECT_EQ(Disk().calls, c.calls);
  }
}

TEST_F(RunTest, AnAbandonedRunEndsWithFive) {
  ArchiveBuilder archive = SampleArchive();
  // A data size of 5000 makes Copy read past the archive's end, so the run is abandoned and
  // RunCommand returns ABANDONED_STATUS.
  archive.blocks[0].data_size = 5000;
  Disk().files["/a.arc"] = archive.Build();
  EXPECT_EQ(Run({"/e", "/a.arc", "/out"}), 5);
  EXPECT_EQ(console_, "Error reading from file in Copy...\n");
}

TEST_F(RunTest, AMissingArchiveEndsWithMinusOne) {
  // A missing archive is a refusal, not an abandonment, so the status is -1 and not 5.
  EXPECT_EQ(Run({"/p", "/none.arc", "/out"}), -1);
  EXPECT_EQ(console_, "Can't open dir file /none.arc\n");
}

// The words of a command line, each given exactly.
std::vector<ProgramArgument> Exact(const std::vector<std::string>& words) {
  std::vector<ProgramArgument> arguments;
  for (const std::string& word : words) arguments.push_back(ProgramArgument{word, true, ""});
  return arguments;
}

// Each refusal of the run keeps its one line on standard output, which scripts
// read, and says why on standard error: the layer's words, or the check that
// failed. Every line that shows a path, on either stream, shows its control
// bytes as '?'.
TEST_F(RunTest, RefusalsSayWhyOnStandardErrorAndPathsShowNoControlBytes) {
  const std::string archive = SampleArchive().Build();
  ArchiveBuilder group_archive = SampleArchive();
  // An escape sequence in the entry name checks that the printed line shows ESC as '?', while the
  // file on disk keeps the byte.
  group_archive.names[0] = "T\x1b[2J";
  // 301 bytes, past PATH_BYTES even though it is already absolute.
  const std::string long_folder = "/" + std::string(300, 'o');
  // A directory size that ends at the first entry leaves no entries, so the run succeeds with
  // nothing printed; the length cases use it to test path limits alone.
  const std::string no_entries = WithDirSize(archive, SampleArchive().FirstEntryPos());
  const struct {
    const char* name;
    std::vector<ProgramArgument> arguments;
    std::map<std::string, std::string> files;
    const char* failing;
    int status;
    std::string console;
    std::string errors;
  } cases[] = {
      {"argument not exact",
       {{"/e", true, ""}, {"/a.arc", true, ""}, {"/L?dz", false, "a character the page lacks"}},
       {},
       "",
       -1,
       "Can't resolve path /L?dz\n",
       "vornith: /L?dz: a character the page lacks\n"},
      {"folder too long", Exact({"/e", "/a.arc", long_folder}), {}, "", -1,
       "Can't resolve path " + long_folder + "\n",
       "vornith: " + long_folder + ": longer than 259 bytes once made absolute\n"},
      // The folder takes its closing separator within 259 bytes; the archive
      // path needs room for its NUL alone.
      {"folder of 258 bytes", Exact({"/e", "/a.arc", "/" + std::string(257, 'f')}),
       {{"/a.arc", no_entries}}, "", 0, "", ""},
      {"folder of 259 bytes", Exact({"/e", "/a.arc", "/" + std::string(258, 'f')}), {}, "", -1,
       "Can't resolve path /" + std::string(258, 'f') + "\n",
       "vornith: /" + std::string(258, 'f') +
           ": longer than 259 bytes with its closing separator\n"},
      {"archive path of 259 bytes", Exact({"/e", "/" + std::string(258, 'a'), "/out"}),
       {{"/" + std::string(258, 'a'), no_entries}}, "", 0, "", ""},
      {"archive path of 260 bytes", Exact({"/e", "/" + std::string(259, 'a'), "/out"}),
       {{"/" + std::string(259, 'a'), no_entries}}, "", -1,
       "Can't resolve path /" + std::string(259, 'a') + "\n",
       "vornith: /" + std::string(259, 'a') + ": longer than 259 bytes once made absolute\n"},
      {"dot-dot at the root stays at the root", Exact({"/e", "/../a.arc", "/../../out"}),
       {{"/a.arc", archive}}, "", 0,
       "/out/0044_TILES.DAT\n/out/004C_MAP.DAT\n/out/0054_SPRITES8.DAT\n", ""},
      {"folder that does not resolve, with a line end", Exact({"/e", "/a.arc", "/o\n" + long_folder}),
       {}, "", -1, "Can't resolve path /o?" + long_folder + "\n",
       "vornith: /o?" + long_folder + ": longer than 259 bytes once made absolute\n"},
      {"missing archive", Exact({"/e", "/none.arc", "/out"}), {}, "", -1,
       "Can't open dir file /none.arc\n", "vornith: /none.arc: missing\n"},
      {"missing archive, with an escape", Exact({"/e", "/a\x1b.arc", "/out"}), {}, "", -1,
       "Can't open dir file /a?.arc\n", "vornith: /a?.arc: missing\n"},
      {"damaged archive", Exact({"/p", "/a\r.arc", "/out"}), {{"/a\r.arc", "short"}}, "", -1,
       "Damaged dir file /a?.arc\n",
       "vornith: /a?.arc: it is 5 bytes long, shorter than the 32-byte directory header\n"},
      {"directory past the end", Exact({"/e", "/a.arc", "/out"}),
       {{"/a.arc", WithDirSize(archive, 5000)}}, "", -1, "Damaged dir file /a.arc\n",
       "vornith: /a.arc: its directory size 5000 reaches past its end at " +
           std::to_string(archive.size()) + " bytes\n"},
      {"archive held", Exact({"/p", "/a\x7f.arc", "/out"}), {{"/a\x7f.arc", archive}},
       "Open /a\x7f.arc update", -1, "Can't update file /a?.arc\n",
       "vornith: /a?.arc: failed by the test\n"},
      {"group's folder missing", Exact({"/p", "/a.arc", "/gone"}), {{"/a.arc", archive}}, "", 0,
       "Can't open folder /gone/\n", "vornith: /gone/: no such folder\n"},
      {"grouped file", Exact({"/p", "/a.arc", "/out"}),
       {{"/a.arc", group_archive.Build()}, {"/out/0044_T\x1b[2J.DAT", "x"}}, "", 0,
       "/out/0044_T?[2J.DAT\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Every case gets /out, so cases differ only by archive, words and failures; the
    // missing-folder case names /gone instead.
    Disk().folders.insert("/out");
    for (const auto& [path, bytes] : c.files) Disk().files[path] = bytes;
    // An empty string means no disk call is set to fail.
    if (*c.failing != '\0') Disk().failing.insert(c.failing);
    EXPECT_EQ(Run(c.arguments), c.status);
    EXPECT_EQ(console_, c.console);
    // Both streams are compared whole, so an extra or missing reason line on either one fails the
    // case.
    EXPECT_EQ(errors_, c.errors);
  }
}

}  // namespace
