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

}  // namespace
