#include "archive/walk.h"

#include <cstdio>
#include <cstring>

#include "archive/directory.h"
#include "archive/run_state.h"
#include "tests/support/archive_builder.h"
#include "tests/support/core_test.h"

namespace {

struct Visit {
  std::string name;
  bool fits;
  std::uint32_t data_offset;
  bool operator==(const Visit& other) const {
    return name == other.name && fits == other.fits && data_offset == other.data_offset;
  }
};
std::vector<Visit> visits;

Outcome Record(RunState&, const char* name, bool fits, std::uint8_t* entry) {
  visits.push_back(Visit{name, fits, EntryDataOffset(entry)});
  return OUTCOME_DONE;
}

class WalkTest : public CoreTest {
 protected:
  // Loads `archive` and walks it with `base` as the folder; the names the action saw.
  std::vector<std::string> Walk(const ArchiveBuilder& archive, const char* base = "/out/") {
    UseArchive(archive.Build());
    std::strcpy(State().extract_dir, base);
    visits.clear();
    EXPECT_EQ(LoadDirectory(State()), 1);
    EXPECT_EQ(WalkEntries(State(), Record), OUTCOME_DONE);
    std::vector<std::string> names;
    for (const Visit& visit : visits) names.push_back(visit.name);
    return names;
  }
};

TEST_F(WalkTest, NamesCarryPositionNameAndExtension) {
  ArchiveBuilder archive = SampleArchive();  // name_count 3, ext_count 2: first entry at 0x44
  EXPECT_EQ(Walk(archive), (Calls{"/out/0044_TILES.DAT", "/out/004C_MAP.DAT",
                                  "/out/0054_SPRITES8.DAT"}));
  EXPECT_EQ(visits[1].data_offset, archive.BlockOffset(1));
}

TEST_F(WalkTest, EachOfTheFiveTestsPassesAnEntryOver) {
  ArchiveBuilder archive;
  archive.names = {"A", "B", "C"};
  archive.exts = {"X", "E1", "E2"};
  const int block = archive.AddBlock("data");
  archive.AddEntry(0, 0, block);  // ext_index 0 names nothing
  archive.AddEntry(0, 3, block);  // ext_index past the table
  archive.AddEntry(3, 1, block);  // name_index past the table
  archive.AddEntry(1, 2, block);  // handled
  const std::uint32_t dir_size = archive.FirstEntryPos() + 6 * 8;
  archive.AddRawEntry(2, 1, dir_size - 1);  // data_offset inside the directory
  archive.AddRawEntry(2, 2, dir_size);      // data_offset at the directory's end: handled
  // Gaps stay: each handled entry keeps its own position.
  EXPECT_EQ(Walk(archive), (Calls{"/out/0060_B.E2", "/out/0070_C.E2"}));
}

TEST_F(WalkTest, NoTablesOrTooFewSlotsMeanNoEntries) {
  const struct {
    const char* name;
    std::vector<std::string> names, exts;
  } cases[] = {
      {"no names", {}, {"", "DAT"}},
      {"no extensions", {"A"}, {}},
      {"only extension slot 0", {"A"}, {"DAT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ArchiveBuilder archive;
    archive.names = c.names;
    archive.exts = c.exts;
    const int block = archive.AddBlock("x");
    for (std::uint16_t i = 0; i < 3; ++i) archive.AddEntry(0, i, block);
    EXPECT_EQ(Walk(archive), Calls{});
  }
}

TEST_F(WalkTest, NameSlotsAndExtensionSlotsAreReadAsTheFormatSays) {
  ArchiveBuilder archive;
  archive.names = {"EIGHTCHR", std::string("TILES\0xy", 8), ""};
  archive.exts = {"", "", "AB"};
  const int block = archive.AddBlock("x");
  archive.AddEntry(0, 2, block);
  archive.AddEntry(1, 2, block);
  archive.AddEntry(2, 1, block);  // empty name and empty extension: the dot stays
  EXPECT_EQ(Walk(archive), (Calls{"/out/0048_EIGHTCHR.AB", "/out/0050_TILES.AB", "/out/0058_."}));
}

TEST_F(WalkTest, PositionsPastFFFFTakeFiveDigits) {
  ArchiveBuilder archive;
  archive.names.assign(8192, "N");  // first entry at 32 + 65536 + 8 + 4 = 0x1002C
  archive.exts = {"", "E"};
  const int block = archive.AddBlock("x");
  archive.AddEntry(0, 1, block);
  archive.AddEntry(0, 1, block);
  EXPECT_EQ(Walk(archive), (Calls{"/out/1002C_N.E", "/out/10034_N.E"}));
}

TEST_F(WalkTest, ATrailingFragmentIsNoEntry) {
  ArchiveBuilder archive = SampleArchive();
  archive.dir_size = archive.FirstEntryPos() + 3 * 8 - 1;  // the third entry is cut short
  EXPECT_EQ(Walk(archive), (Calls{"/out/0044_TILES.DAT", "/out/004C_MAP.DAT"}));
}

TEST_F(WalkTest, NoEntryWhenTheTablesFillTheDirectory) {
  ArchiveBuilder archive = SampleArchive();
  archive.dir_size = archive.FirstEntryPos();
  EXPECT_EQ(Walk(archive), Calls{});
}

// An extension slot without a NUL runs on into the bytes behind it, but never
// past the end of the directory.
TEST_F(WalkTest, ExtensionRunOnStopsAtTheDirectoryEnd) {
  ArchiveBuilder archive;
  archive.names.assign(258, "N");
  archive.exts.assign(258, "E");
  archive.exts[257] = "ABCD";
  archive.tables_tail = "TAIL";
  archive.AddRawEntry(0x0101, 0x0101, 0x01010101);  // not a zero byte anywhere
  EXPECT_EQ(Walk(archive), Calls{});

  SetUp();
  archive.AddRawEntry(0x0101, 0x0101, 0x01010101);
  archive.AddRawEntry(1, 1, 0x01010100);  // its name_index holds the zero that ends the run-on
  const std::vector<std::string> names = Walk(archive);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "/out/0C3C_N.ABCDTAIL" + std::string(17, '\x01'));
  EXPECT_EQ(names[2], "/out/0C4C_N.E");
}

TEST_F(WalkTest, NamesThatDoNotFitAreCutTo259BytesAndMarked) {
  ArchiveBuilder archive = SampleArchive();
  const std::string base = "/" + std::string(241, 'd') + "/";  // 243 bytes
  Walk(archive, base.c_str());
  ASSERT_EQ(visits.size(), 3u);
  // 243 + "0044_TILES.DAT" is 257 characters and fits; 243 + "0054_SPRITES8.DAT"
  // is 260, one more than 259 characters and the NUL allow.
  EXPECT_TRUE(visits[0].fits);
  EXPECT_TRUE(visits[1].fits);
  EXPECT_FALSE(visits[2].fits);
  EXPECT_EQ(visits[2].name, base + "0054_SPRITES8.DA");
}

// Every entry of a hostile directory may name one extension that runs on
// through all the entries behind it. Each name handed on is still at most 259
// bytes, so a walk costs time linear in the directory, not quadratic.
TEST_F(WalkTest, RunOnExtensionsAreHandedOnCutAt259Bytes) {
  const struct {
    const char* name;
    std::string base;
  } cases[] = {
      {"short folder", "/out/"},
      {"folder of 250 bytes", "/" + std::string(248, 'd') + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ArchiveBuilder archive;
    archive.names.assign(258, "N");
    archive.exts.assign(258, "E");
    archive.exts[257] = "ABCD";
    archive.tables_tail = "TAIL";
    const int count = 1000;
    for (int i = 0; i < count; ++i) archive.AddRawEntry(0x0101, 0x0101, 0x01010101);
    // The directory's only zero byte after the tables: the last entry's name_index.
    archive.AddRawEntry(0x0100, 1, 0x01010101);
    Walk(archive, c.base.c_str());
    ASSERT_EQ(visits.size(), static_cast<std::size_t>(count + 1));
    const std::string run_on = "ABCDTAIL" + std::string(8 * count, '\x01');
    for (int i : {0, count - 1}) {
      SCOPED_TRACE(i);
      const std::string whole = c.base + EntryFileName(archive.FirstEntryPos() + 8 * i, "N", run_on);
      EXPECT_FALSE(visits[i].fits);
      EXPECT_EQ(visits[i].name, whole.substr(0, 259));
    }
    EXPECT_TRUE(visits[count].fits);
    EXPECT_EQ(visits[count].name.substr(c.base.size()), "2B7C_N.E");
    EXPECT_EQ(visits[count].data_offset, 0x01010101u);
  }
}

// Whether an extension has an end at all is decided without scanning for it:
// by where it starts against the directory's last zero byte.
TEST_F(WalkTest, AnExtensionWithNoZeroBeforeTheDirectoryEndIsPassedOver) {
  ArchiveBuilder archive;
  archive.names.assign(258, "N");
  archive.exts.assign(259, "E");
  archive.exts[258] = "ABCD";  // no zero from here to the directory's end
  archive.AddRawEntry(0x0101, 0x0101, 0x01010101);
  for (int i = 0; i < 100; ++i) archive.AddRawEntry(0x0101, 0x0102, 0x01010101);
  archive.AddRawEntry(0x0101, 0x0101, 0x01010101);
  EXPECT_EQ(Walk(archive), (Calls{"/out/0C40_N.E", "/out/0F68_N.E"}));

  // Slot 257 is named by every entry; no byte behind the slots is zero.
  const struct {
    const char* name;
    std::string slot_256, slot_257;
    Calls names;
  } edges[] = {
      {"an empty extension starting at the last zero", "E", std::string("\0XYZ", 4),
       {"/out/0C3C_N.", "/out/0C44_N."}},
      {"an extension starting one past the last zero", "ABC", "DEFG", {}},
  };
  for (const auto& c : edges) {
    SCOPED_TRACE(c.name);
    SetUp();
    ArchiveBuilder edge;
    edge.names.assign(258, "N");
    edge.exts.assign(258, "E");
    edge.exts[256] = c.slot_256;
    edge.exts[257] = c.slot_257;
    edge.AddRawEntry(0x0101, 0x0101, 0x01010101);
    edge.AddRawEntry(0x0101, 0x0101, 0x01010101);
    EXPECT_EQ(Walk(edge), c.names);
  }
}

}  // namespace
