// Objects planted where an entry's file or one of its levels would be: links
// to things outside, a hard link, a FIFO, a level that is a plain file. Expand
// refuses each by name and changes nothing outside; group names what stands
// there and cannot be taken, stays silent where no entry file can exist, and
// the archive afterwards still expands to the old block of every refused entry.
#include <cstdio>
#include <functional>

#include "tests/e2e/e2e_support.h"

namespace {

class PlantedTest : public E2eTest {
 public:
  // For the table's functions, which see the fixture from outside.
  using E2eTest::Exists;
  using E2eTest::Path;
  using E2eTest::Read;
};

constexpr char SECRET[] = "SECRET bytes outside the folder";

struct Planted {
  const char* what;
  /// The entry's base name; '/' stands for the platform's separator.
  std::string name;
  /// Plants the object in `row`/out/ (and what it leads to in `row`/outside/);
  /// false when this platform cannot make it.
  std::function<bool(PlantedTest&, const std::string& row, const std::string& file)> plant;
  /// Shows, before any run, that the object really leads where an attack wants.
  std::function<void(PlantedTest&, const std::string& row, const std::string& file)> leads;
  /// What group prints for the entry: "Can't group file " or nothing at all.
  bool group_names_it;
  /// What the entry expands to after group: its old block, or the bytes group read.
  bool group_takes_it;
  /// Checks that nothing outside `row`/out/ changed and nothing went through the object.
  std::function<void(PlantedTest&, const std::string& row, const std::string& file)> kept;
};

std::string WithSeparator(std::string name) {
  for (char& c : name) {
    if (c == '/') c = Separator()[0];
  }
  return name;
}

TEST_F(PlantedTest, EachPlantedObjectIsRefusedByNameAndLeavesTheOutsideAlone) {
  const auto secret_kept = [](PlantedTest& t, const std::string& row, const std::string&) {
    EXPECT_EQ(t.Read(row + "outside/secret"), SECRET);
  };
  const std::vector<Planted> rows = {
      {"a link to a file outside", "f",
       [](PlantedTest& t, const std::string& row, const std::string& file) {
         return MakeSymlink(t.Path(row + "outside/secret"), t.Path(file), false);
       },
       [](PlantedTest& t, const std::string&, const std::string& file) {
         EXPECT_EQ(t.Read(file), SECRET);  // a follow would read and overwrite the outside file
       },
       true, false,
       [&](PlantedTest& t, const std::string& row, const std::string& file) {
         secret_kept(t, row, file);
         EXPECT_EQ(t.Read(file), SECRET);  // still the link, still leading there
       }},
      {"a dangling link", "f",
       [](PlantedTest& t, const std::string& row, const std::string& file) {
         return MakeSymlink(t.Path(row + "outside/none"), t.Path(file), false);
       },
       [](PlantedTest& t, const std::string& row, const std::string& file) {
         EXPECT_TRUE(AnythingAt(t.Path(file)));
         EXPECT_FALSE(t.Exists(row + "outside/none"));
       },
       true, false,
       [](PlantedTest& t, const std::string& row, const std::string& file) {
         EXPECT_TRUE(AnythingAt(t.Path(file)));
         EXPECT_FALSE(t.Exists(row + "outside/none"));  // nothing made through it
       }},
      {"a folder link as a level", "L/f",
       [](PlantedTest& t, const std::string& row, const std::string&) {
         return MakeFolderAt(t.Path(row + "outside/dir")) &&
                WriteWholeFile(t.Path(row + "outside/dir/f.E"), SECRET) &&
                MakeSymlink(t.Path(row + "outside/dir"), t.Path(row + "out/003C_L"), true);
       },
       [](PlantedTest& t, const std::string& row, const std::string&) {
         // Through the level, the entry's file is the one outside.
         EXPECT_EQ(t.Read(row + "out/003C_L/f.E"), SECRET);
       },
       true, false,
       [](PlantedTest& t, const std::string& row, const std::string&) {
         EXPECT_EQ(t.Read(row + "outside/dir/f.E"), SECRET);
         EXPECT_EQ(t.Read(row + "out/003C_L/f.E"), SECRET);  // the level is still the link
       }},
      {"a hard link to a file outside", "f",
       [](PlantedTest& t, const std::string& row, const std::string& file) {
         return MakeHardLink(t.Path(row + "outside/secret"), t.Path(file));
       },
       [](PlantedTest& t, const std::string&, const std::string& file) {
         EXPECT_EQ(t.Read(file), SECRET);
       },
       // Group reads a file with a second hard link: the user's own file there.
       false, true, secret_kept},
      {"a FIFO", "f",
       [](PlantedTest& t, const std::string&, const std::string& file) {
         return MakeFifo(t.Path(file));
       },
       [](PlantedTest& t, const std::string&, const std::string& file) {
         EXPECT_TRUE(AnythingAt(t.Path(file)));
       },
       true, false,
       [&](PlantedTest& t, const std::string& row, const std::string& file) {
         secret_kept(t, row, file);
         EXPECT_TRUE(AnythingAt(t.Path(file)));
       }},
      {"a level made a file", "L/f",
       [](PlantedTest& t, const std::string& row, const std::string&) {
         return WriteWholeFile(t.Path(row + "out/003C_L"), "a plain file");
       },
       [](PlantedTest& t, const std::string& row, const std::string&) {
         EXPECT_EQ(t.Read(row + "out/003C_L"), "a plain file");
       },
       // The entry's file cannot exist: group has nothing to name.
       false, false,
       [&](PlantedTest& t, const std::string& row, const std::string& file) {
         secret_kept(t, row, file);
         EXPECT_EQ(t.Read(row + "out/003C_L"), "a plain file");
       }},
  };

  // The attack works against a plain file at the name: it is grouped.
  {
    SCOPED_TRACE("a plain file at the name");
    ArchiveBuilder archive;
    archive.names = {"f", "ok"};
    archive.exts = {"", "E"};
    archive.AddEntry(0, 1, archive.AddBlock("OLD f"));
    Write("plain.arc", archive.Build());
    ASSERT_TRUE(MakeFolderAt(Path("plain")));
    Write("plain/003C_f.E", SECRET);
    EXPECT_EQ(Vornith({"/p", "plain.arc", "plain"}).output, Lines({Path("plain/003C_f.E")}));
    EXPECT_EQ(Vornith({"/e", "plain.arc", "plain-check"}).status, 0);
    EXPECT_EQ(Read("plain-check/003C_f.E"), SECRET);
  }

  int planted = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Planted& row = rows[i];
    SCOPED_TRACE(row.what);
    const std::string dir = "r" + std::to_string(i) + "/";
    ASSERT_TRUE(MakeFolderAt(Path(dir)) && MakeFolderAt(Path(dir + "out")) &&
                MakeFolderAt(Path(dir + "outside")));
    Write(dir + "outside/secret", SECRET);
    // Entries: the planted one at 003C, a plain control at 0044.
    ArchiveBuilder archive;
    archive.names = {WithSeparator(row.name), "ok"};
    archive.exts = {"", "E"};
    const std::string old_bytes = "OLD block of " + std::string(row.what);
    archive.AddEntry(0, 1, archive.AddBlock(old_bytes));
    archive.AddEntry(1, 1, archive.AddBlock("OLD ok"));
    ASSERT_EQ(archive.FirstEntryPos(), 0x3Cu);
    Write(dir + "a.arc", archive.Build());
    const std::string file = dir + "out/003C_" + row.name + ".E";
    const std::string ok = dir + "out/0044_ok.E";
    if (!row.plant(*this, dir, file)) {
      std::printf("[  NOTE    ] %s cannot be made here; row not run\n", row.what);
      continue;
    }
    ++planted;
    row.leads(*this, dir, file);

    RunResult run = Vornith({"/e", dir + "a.arc", dir + "out"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Lines({"Can't create file " + Path(file), Path(ok)}));
    EXPECT_EQ(Read(ok), "OLD ok");
    row.kept(*this, dir, file);

    Write(ok, "NEW ok");
    run = Vornith({"/p", dir + "a.arc", dir + "out"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines;
    if (row.group_names_it) lines.push_back("Can't group file " + Path(file));
    if (row.group_takes_it) lines.push_back(Path(file));
    lines.push_back(Path(ok));
    EXPECT_EQ(run.output, Lines(lines));
    row.kept(*this, dir, file);

    // What the archive now holds: the old block of a refused entry, what group
    // read for a taken one, and the control's edit.
    run = Vornith({"/e", dir + "a.arc", dir + "check"});
    EXPECT_EQ(run.status, 0);
    const std::string checked = dir + "check/003C_" + row.name + ".E";
    EXPECT_EQ(run.output, Lines({Path(checked), Path(dir + "check/0044_ok.E")}));
    EXPECT_EQ(Read(checked), row.group_takes_it ? std::string(SECRET) : old_bytes);
    EXPECT_EQ(Read(dir + "check/0044_ok.E"), "NEW ok");
    const std::string grouped = *Read(dir + "a.arc");
    EXPECT_EQ(grouped.find(SECRET) != std::string::npos, row.group_takes_it);
  }
  SKIP_UNLESS(planted > 0, "no planted object can be made here");
}

}  // namespace
