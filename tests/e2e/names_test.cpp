// Names that mean something else to the file system. On Windows a ':' opens a
// stream of another file, device names reach devices, and trailing dots and
// spaces are trimmed; expand refuses such names and group passes them over.
// Elsewhere they are ordinary names.
#include "tests/e2e/e2e_support.h"

namespace {

class NamesTest : public E2eTest {};

TEST_F(NamesTest, NamesTheFileSystemWouldTurnElsewhereAreRefusedOnWindows) {
  const std::string sep = Separator();
  const std::vector<std::string> bases = {"a:b", sep + "CON", sep + "nul", sep + "com1",
                                          "dot." + sep + "f", "sp " + sep + "f"};
  ArchiveBuilder archive;
  archive.names = bases;
  archive.exts = {"", "E"};
  const int block = archive.AddBlock("payload");
  for (std::uint16_t i = 0; i < bases.size(); ++i) archive.AddEntry(i, 1, block);
  const std::string original = archive.Build();
  Write("a.arc", original);
  // Six names, two extensions: the first entry is at 0x5C.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%04X_", static_cast<unsigned>(0x5C + 8 * i));
    names.push_back(Path("out/") + number + bases[i] + ".E");
  }

  RunResult run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    lines.push_back(OnWindows() ? "Can't create file " + name : name);
  }
  EXPECT_EQ(run.output, Lines(lines));
  if (OnWindows()) {
    EXPECT_FALSE(Exists("out/005C_a"));  // the file whose stream "a:b" would have named
  } else {
    for (const std::string& name : names) EXPECT_EQ(ReadWholeFile(name), "payload") << name;
  }

  run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  if (OnWindows()) {
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Read("a.arc"), original);
  } else {
    EXPECT_EQ(run.output, Lines(names));
  }
}

// A newline or a terminal escape in a name would split the program's line or
// clear the screen: the line shows '?' for each control byte. The file keeps
// its real name; Windows creates no such name at all.
TEST_F(NamesTest, ControlBytesInNamesAreShownAsQuestionMarks) {
  ArchiveBuilder archive;
  archive.names = {"a\nb\x1b[2J", "c\rd\x7f"};
  archive.exts = {"", "E"};
  const int block = archive.AddBlock("payload");
  archive.AddEntry(0, 1, block);
  archive.AddEntry(1, 1, block);
  Write("a.arc", archive.Build());
  const std::vector<std::string> shown = {Path("out/003C_a?b?[2J.E"), Path("out/0044_c?d?.E")};

  RunResult run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  if (OnWindows()) {
    EXPECT_EQ(run.output, Lines({"Can't create file " + shown[0], "Can't create file " + shown[1]}));
  } else {
    EXPECT_EQ(run.output, Lines(shown));
    EXPECT_EQ(Read("out/003C_a\nb\x1b[2J.E"), "payload");
    EXPECT_EQ(Read("out/0044_c\rd\x7f.E"), "payload");
    EXPECT_FALSE(Exists("out/003C_a?b?[2J.E"));

    run = Vornith({"/p", "a.arc", "out"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Lines(shown));
  }
}

}  // namespace
