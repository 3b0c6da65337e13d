// The format's limits, end to end on real files.
#include <cstdio>

#include "tests/e2e/e2e_support.h"

namespace {

class LimitsTest : public E2eTest {};

// 65,535 names and 65,535 extensions put the first entry at 786,456: six digits.
TEST_F(LimitsTest, FullTablesPutTheFirstEntryAt786456) {
  ArchiveBuilder archive;
  archive.names.assign(65535, "N");
  archive.exts.assign(65535, "E");
  archive.names[65534] = "LASTNAME";
  archive.exts[65534] = "LST";
  ASSERT_EQ(archive.FirstEntryPos(), 786456u);
  archive.AddEntry(65534, 65534, archive.AddBlock("at the end of both tables"));
  archive.AddEntry(0, 1, archive.AddBlock("at the start"));
  Write("a.arc", archive.Build());
  const std::string first = EntryFileName(786456, "LASTNAME", "LST");
  const std::string second = EntryFileName(786464, "N", "E");
  ASSERT_EQ(first, "C0018_LASTNAME.LST");
  RunResult run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({Path("out/" + first), Path("out/" + second)}));
  EXPECT_EQ(Read("out/" + first), "at the end of both tables");

  Write("out/" + first, "regrouped");
  run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(Vornith({"/e", "a.arc", "again"}).status, 0);
  EXPECT_EQ(Read("again/" + first), "regrouped");
  EXPECT_EQ(Read("again/" + second), "at the start");
}

// 100,000 entries on one block: every one is expanded, and grouped back.
TEST_F(LimitsTest, AHundredThousandEntriesOnOneBlock) {
  // Wine looks a new name up against every name in its folder, so a folder of
  // 100,000 files takes it hours; the Windows run tries a smaller one.
  const int count = OnWindows() ? 3000 : 100000;
  if (OnWindows()) std::printf("entries tried under Windows: %d\n", count);
  ArchiveBuilder archive;
  archive.names = {"E"};
  archive.exts = {"", "X"};
  const int block = archive.AddBlock("shared");
  for (int i = 0; i < count; ++i) archive.AddEntry(0, 1, block);
  const std::string original = archive.Build();
  Write("a.arc", original);
  RunResult run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  const std::string last = EntryFileName(0x34 + 8 * (count - 1), "E", "X");
  EXPECT_EQ(Read("out/" + last), "shared");
  std::size_t lines = 0;
  for (char c : run.output) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<std::size_t>(count));

  run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  const std::string now = Read("a.arc").value_or("");
  ASSERT_EQ(now.size(), original.size() + count * (32 + 6));
  // Entries point at their own new blocks now, back to back in entry order.
  EXPECT_EQ(U32At(now, 0x34 + 4), original.size());
  EXPECT_EQ(U32At(now, 0x34 + 8 * (count - 1) + 4), original.size() + (count - 1) * 38);
}

TEST_F(LimitsTest, AFileOfSeveralChunksIsGroupedWhole) {
  std::string big(2 * 64 * 1024 * 1024 + 77, '\0');
  for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>(i / 4099);
  ArchiveBuilder archive;
  archive.names = {"BIG"};
  archive.exts = {"", "BIN"};
  archive.AddEntry(0, 1, archive.AddBlock("small at first"));
  Write("a.arc", archive.Build());
  ASSERT_TRUE(MakeFolderAt(Path("out")));
  Write("out/0034_BIG.BIN", big);
  EXPECT_EQ(Vornith({"/p", "a.arc", "out"}).status, 0);
  ASSERT_EQ(Vornith({"/e", "a.arc", "again"}).status, 0);
  EXPECT_TRUE(Read("again/0034_BIG.BIN") == big);
}

// A hostile archive of 315 KiB: every entry names one extension that runs on
// through all the entries behind it, so each entry's whole name is about as
// long as the rest of the directory. Each is reported by its first 259 bytes,
// so the output grows with the number of entries, not with its square.
TEST_F(LimitsTest, RunOnExtensionsCostOutputLinearInTheEntries) {
  const int count = 40000;
  ArchiveBuilder archive;
  archive.names.assign(258, "N");
  archive.exts.assign(258, "E");
  archive.exts[257] = "ABCD";
  archive.tables_tail = "TAIL";
  for (int i = 0; i < count; ++i) archive.AddRawEntry(0x0101, 0x0101, 0x01010101);
  archive.AddRawEntry(0x0100, 0x0101, 0x01010101);  // its zero ends the run-on
  const std::string original = archive.Build();
  Write("a.arc", original);

  RunResult run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  const std::string whole = Path("out/") + EntryFileName(0xC3C, "N", "ABCDTAIL") +
                            std::string(8 * count, '?');
  const std::string first_line =
      Lines({"Can't create file " + whole.substr(0, 259) + "..."});
  EXPECT_EQ(run.output.substr(0, first_line.size()), first_line);
  // Every entry gets one line of that length; the whole names would have made
  // about 6 GB.
  std::size_t lines = 0;
  for (char c : run.output) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<std::size_t>(count + 1));
  EXPECT_LE(run.output.size(), (count + 1) * first_line.size());
  EXPECT_FALSE(Exists("out"));

  // Nor is there a folder for group to take anything from.
  run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({"Can't open folder " + Path("out/")}));
  EXPECT_EQ(Read("a.arc"), original);
}

}  // namespace
