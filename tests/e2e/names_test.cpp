// Names that mean something else to the file system. Windows trims trailing
// dots and spaces from every level, takes a ':' for a stream of another file
// and device names (CON, com1.txt, LPT¹ ...) for devices. Expand stores a
// trimmed name under its trimmed form, prints it as formed, and group finds it
// again by that name; names that trim to nothing, streams and devices are
// refused. Elsewhere all of them are ordinary names.
#include "tests/e2e/e2e_support.h"

namespace {

class NamesTest : public E2eTest {};

struct NameCase {
  const char* label;
  std::string base;        // base name, '/' for the separator; at most 8 bytes
  std::string ext;         // "" makes a name that ends in the dot
  const char* on_windows;  // where the file lands on Windows, or null: refused
  const char* not_made;    // on Windows, what a refusal that failed would have made
};

// Paths are below "out/", with the entry's own "XXXX_" level written as "@".
// Natively every name is stored as formed, its ".." levels resolved by name.
const NameCase CASES[] = {
    {"empty extension", "A", "", "@A", nullptr},
    {"trailing spaces", "B  ", "", "@B", nullptr},
    {"extension with a trailing space", "C", "E ", "@C.E", nullptr},
    {"only dots", "/...", "", nullptr, nullptr},
    {"stream", "a:b", "E", nullptr, "@a"},
    {"wildcard", "a*b", "E", nullptr, nullptr},
    {"device file", "/CON", "E", nullptr, nullptr},
    {"device file with an extension", "/com1", "txt", nullptr, nullptr},
    {"device file, superscript digit", "/LPT\xB9", "E", nullptr, nullptr},
    {"device file with a trailing space", "/nul ", "", nullptr, nullptr},
    {"level ending in a dot", "/d./f", "E", "@/d/f.E", nullptr},
    {"level ending in a space", "/s /f", "E", "@/s/f.E", nullptr},
    {"level of three dots", "/.../f", "E", nullptr, "@/.../f.E"},
    {"level that trims to ..", "/.. /f", "E", nullptr, "f.E"},
    {"device level", "/CON/f", "E", nullptr, "@/CON/f.E"},
    {"device level with an extension", "/AUX.x/f", "E", nullptr, "@/AUX.x/f.E"},
    {"device level, superscript digit", "/COM\xB3/f", "E", nullptr, "@/COM\xB3/f.E"},
    {"raw .. level, resolved by name", "/../r", "E", "r.E", nullptr},
};

// The native absolute `path` with its ".." levels resolved by name, as the tool
// resolves an entry's name: a level the name leaves again is never made, so
// the system could not pass through it.
std::string ResolvedByName(const std::string& path) {
  std::string resolved;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(start, end - start);
    if (level == "..") {
      resolved.erase(resolved.rfind('/'));
    } else if (!level.empty() && level != ".") {
      resolved += "/" + level;
    }
    start = end + 1;
  }
  return resolved;
}

// `text` with '/' written as the platform's separator.
std::string WithSeparators(std::string text) {
  for (char& c : text) {
    if (c == '/') c = Separator()[0];
  }
  return text;
}

TEST_F(NamesTest, NamesWindowsTrimsOrReservesAsEachPlatformStoresThem) {
  ArchiveBuilder archive;
  archive.exts = {"", "E"};  // slot 0 names nothing
  for (const NameCase& name_case : CASES) archive.names.push_back(WithSeparators(name_case.base));
  std::vector<std::uint16_t> ext_of;
  for (const NameCase& name_case : CASES) {
    std::uint16_t slot = 1;
    while (slot < archive.exts.size() && archive.exts[slot] != name_case.ext) ++slot;
    if (slot == archive.exts.size()) archive.exts.push_back(name_case.ext);
    ext_of.push_back(slot);
  }
  for (std::size_t i = 0; i < std::size(CASES); ++i) {
    archive.AddEntry(static_cast<std::uint16_t>(i), ext_of[i],
                     archive.AddBlock(std::string("payload of ") + CASES[i].label));
  }
  Write("a.arc", archive.Build());

  std::vector<std::string> levels, formed, expand_lines, group_lines;
  for (std::size_t i = 0; i < std::size(CASES); ++i) {
    const NameCase& name_case = CASES[i];
    const std::string name =
        EntryFileName(archive.EntryPos(i), WithSeparators(name_case.base), name_case.ext);
    levels.push_back(name.substr(0, name.find('_') + 1));  // the position part: "0034_"
    formed.push_back(Path("out/") + name);
    const bool stored = !OnWindows() || name_case.on_windows != nullptr;
    expand_lines.push_back(stored ? formed.back() : "Can't create file " + formed.back());
    if (stored) group_lines.push_back(formed.back());
  }
  RunResult run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines(expand_lines));

  for (std::size_t i = 0; i < std::size(CASES); ++i) {
    const NameCase& name_case = CASES[i];
    SCOPED_TRACE(name_case.label);
    const auto below_out = [&](std::string path) {
      return path[0] == '@' ? levels[i] + path.substr(1) : path;
    };
    const std::string payload = std::string("payload of ") + name_case.label;
    if (!OnWindows()) {
      EXPECT_EQ(ReadWholeFile(ResolvedByName(formed[i])), payload);
      continue;
    }
    if (name_case.on_windows != nullptr) {
      EXPECT_EQ(Read("out/" + below_out(name_case.on_windows)), payload);
    }
    if (name_case.not_made != nullptr) {
      EXPECT_FALSE(Exists("out/" + below_out(name_case.not_made))) << name_case.not_made;
    }
  }

  // Group takes back exactly the files expand made, each by its formed name.
  run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines(group_lines));
}

// An entry with an empty extension gets a name ending in the dot; on Windows
// the file is stored without it and found again by the name with it.
TEST_F(NamesTest, AnEmptyExtensionMakesTheRoundTrip) {
  ArchiveBuilder archive;
  archive.names = {"TILES"};
  archive.exts = {"", ""};
  archive.AddEntry(0, 1, archive.AddBlock("old tiles"));
  Write("a.arc", archive.Build());
  const std::string name = Path("out/0034_TILES.");
  RunResult run = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({name}));
  EXPECT_EQ(Read(OnWindows() ? "out/0034_TILES" : "out/0034_TILES."), "old tiles");

  Write("out/0034_TILES.", "edited tiles");
  run = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({name}));

  run = Vornith({"/e", "a.arc", "again"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Lines({Path("again/0034_TILES.")}));
  EXPECT_EQ(Read("again/0034_TILES."), "edited tiles");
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
