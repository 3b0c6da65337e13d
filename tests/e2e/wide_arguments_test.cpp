// Paths typed at a Windows prompt holding characters the ANSI code page (1252
// here) lacks. The C runtime would have turned them into look-alikes that name
// other places: "Łódź" into "Lodz", a fullwidth reverse solidus into a real one
// that climbs out of the working folder. Each is refused by name, and nothing
// is made anywhere, above the working folder included; a name the code page
// does hold still works.
#include <windows.h>

#include <set>

#include "tests/e2e/e2e_support.h"

namespace {

class WideArgumentsTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    ASSERT_TRUE(MakeFolderAt(Path("a")) && MakeFolderAt(Path("a/b")) &&
                MakeFolderAt(Path("a/b/c")));
    Write("a/b/c/sample.arc", SampleArchive().Build());
  }

  // Runs the tool in a\b\c with `words` as typed (UTF-8 here).
  RunResult Typed(const std::string& words) {
    return RunCommandLine(ToolPath(), words, Path("a/b/c"));
  }

  // Every name below the test's folder, however deep.
  std::set<std::wstring> Everything() const {
    std::set<std::wstring> names;
    List(std::wstring(folder_.begin(), folder_.end()), L"", &names);
    return names;
  }

 private:
  static void List(const std::wstring& root, const std::wstring& below,
                   std::set<std::wstring>* names) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + below + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      names->insert(below + name);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        List(root, below + name + L"\\", names);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
};

TEST_F(WideArgumentsTest, PathsTheCodePageCannotHoldExactlyAreRefusedAndNothingIsMade) {
  ASSERT_EQ(GetACP(), 1252u) << "the cases are written for code page 1252";
  const struct {
    const char* typed;  // UTF-8
    const char* shown;  // code page 1252, '?' for what it cannot show
  } cases[] = {
      {"/e sample.arc \xC5\x81\xC3\xB3\x64\xC5\xBA", "?\xF3\x64?"},          // Łódź
      {"/e sample.arc x\xEF\xBC\xBC..\xEF\xBC\xBC..\xEF\xBC\xBC" "esc",      // x＼..＼..＼esc
       "x?..?..?esc"},
      {"/e sample.arc m\xE8\xA1\xA8", "m?"},                                 // m表
      {"/p sample.arc \xD0\x9C\xD0\xBE\xD0\xB4\xD1\x8B", "????"},            // Моды
      {"/e sample.arc \"my mods\\\"", "my mods\""},  // a closing backslash escapes the quote
      {"/e \xC5\x81\xC3\xB3\x64\xC5\xBA.arc out", "?\xF3\x64?.arc"},         // the archive
      {"/p m\xE8\xA1\xA8.arc out", "m?.arc"},
  };
  const std::set<std::wstring> before = Everything();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const RunResult run = Typed(c.typed);
    EXPECT_EQ(run.status, ExitCodeOf(-1));
    EXPECT_EQ(run.output, Lines({std::string("Can't resolve path ") + c.shown}));
    EXPECT_EQ(Everything(), before);
  }
}

TEST_F(WideArgumentsTest, PathsTheCodePageHoldsAreTakenAsTyped) {
  ASSERT_EQ(GetACP(), 1252u) << "the cases are written for code page 1252";
  Write("a/b/c/Donn\xE9" "es.arc", SampleArchive().Build());
  RunResult run = Typed("/e Donn\xC3\xA9" "es.arc Donn\xC3\xA9" "es");  // Données
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("\\a\\b\\c\\Donn\xE9" "es\\0044_TILES.DAT"), std::string::npos)
      << run.output;
  EXPECT_EQ(Read("a/b/c/Donn\xE9" "es/0044_TILES.DAT"), "tile bytes");
  Write("a/b/c/Donn\xE9" "es/0044_TILES.DAT", "edited");
  run = Typed("/p Donn\xC3\xA9" "es.arc Donn\xC3\xA9" "es");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("\\Donn\xE9" "es\\0044_TILES.DAT"), std::string::npos) << run.output;
  EXPECT_EQ(Typed("/e Donn\xC3\xA9" "es.arc check").status, 0);
  EXPECT_EQ(Read("a/b/c/check/0044_TILES.DAT"), "edited");
}

}  // namespace
