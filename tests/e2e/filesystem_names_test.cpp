// Names as the file system the test folder lies on stores them: each entry's
// file is made, or expand names it as not created; group then takes back
// exactly the files made and says nothing of a name no file can have. Run on
// one file system after another (TMPDIR pointing at each), the same table
// shows what each refuses without the test knowing it beforehand.
#include <string>
#include <vector>

#include "archive/format.h"
#include "tests/e2e/e2e_support.h"

namespace {

class FileSystemNamesTest : public E2eTest {};

TEST_F(FileSystemNamesTest, EveryNameIsMadeAndGroupedBackOrRefusedByExpandAlone) {
  // Names a file system may refuse come first, so that a live folder taken for
  // a removed one after a refusal would leave every later name out.
  const struct {
    const char* why;
    std::string name;
    std::string ext;
    bool always = false;  // every file system holds it
  } table[] = {
      {"not UTF-8 (Latin-1 e acute)", "\xE9t\xE9", "DAT"},
      {"a byte never in UTF-8", "A\xFF", "DAT"},
      {"question mark", "A?B", "DAT"},
      {"colon", "A:B", "DAT"},
      {"asterisk", "A*B", "DAT"},
      {"double quote", "A\"B", "DAT"},
      {"angle brackets", "<A>", "DAT"},
      {"vertical bar", "A|B", "DAT"},
      {"backslash", "A\\B", "DAT"},
      {"plain", "TILES", "DAT", true},
      {"UTF-8 (e acute)", "caf\xC3\xA9", "DAT"},
      {"UTF-8 extension", "MAP", "\xC3\xA9"},
      {"lower case", "sprites", "dat", true},
      {"the same in upper case", "SPRITES", "DAT", true},
  };
  ArchiveBuilder archive;
  for (const auto& row : table) {
    archive.names.push_back(row.name);
    archive.exts.push_back(row.ext);
  }
  archive.exts.insert(archive.exts.begin(), "");  // slot 0 names nothing
  const std::size_t count = sizeof table / sizeof table[0];
  for (std::size_t i = 0; i < count; ++i) {
    archive.AddEntry(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                     archive.AddBlock("old " + std::to_string(i)));
  }
  const std::string original = archive.Build();
  Write("a.arc", original);
  std::vector<std::string> files;
  for (std::size_t i = 0; i < count; ++i) {
    files.push_back(EntryFileName(archive.EntryPos(i), table[i].name, table[i].ext));
  }

  // Expand: each line names the file made, or says it could not be created.
  const RunResult expand = Vornith({"/e", "a.arc", "out"});
  EXPECT_EQ(expand.status, 0);
  const std::vector<std::string> lines = SplitLines(expand.output);
  ASSERT_EQ(lines.size(), count) << expand.output;
  std::vector<bool> made(count);
  std::vector<std::string> group_lines;
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].why);
    const std::string shown = Path("out/" + files[i]);
    made[i] = lines[i] == shown;
    EXPECT_TRUE(made[i] || !table[i].always) << lines[i];
    EXPECT_TRUE(made[i] || lines[i] == "Can't create file " + shown) << lines[i];
    EXPECT_EQ(Exists("out/" + files[i]), made[i]);
    if (!made[i]) continue;
    EXPECT_EQ(Read("out/" + files[i]), "old " + std::to_string(i));
    Write("out/" + files[i], "edited " + std::to_string(i));
    group_lines.push_back(shown);
  }
  // Group takes every file made and says nothing of the names refused.
  const RunResult group = Vornith({"/p", "a.arc", "out"});
  EXPECT_EQ(group.status, 0);
  EXPECT_EQ(group.output, Lines(group_lines));
  const std::string now = Read("a.arc").value_or("");
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].why);
    const std::uint32_t at = U32At(now, archive.EntryPos(i) + DATA_OFFSET_AT);
    if (!made[i]) {
      EXPECT_EQ(at, U32At(original, archive.EntryPos(i) + DATA_OFFSET_AT));
      continue;
    }
    const std::string edited = "edited " + std::to_string(i);
    ASSERT_GE(now.size(), at + 32 + edited.size());
    EXPECT_EQ(now.substr(at + 32, edited.size()), edited);
  }
}

}  // namespace
