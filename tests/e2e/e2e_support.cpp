#include "tests/e2e/e2e_support.h"

void E2eTest::SetUp() {
  folder_ = NewTempFolder();
  ASSERT_FALSE(folder_.empty());
}

void E2eTest::TearDown() { RemoveTree(folder_); }

std::string E2eTest::Path(const std::string& relative) const {
  std::string path = folder_ + relative;
  for (char& c : path) {
    if (c == '/') c = Separator()[0];
  }
  return path;
}

RunResult E2eTest::Vornith(const std::vector<std::string>& arguments, const RunOptions& options) {
  return RunProgram(ToolPath(), arguments, folder_, options);
}

std::string E2eTest::Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + ConsoleNewline();
  return text;
}

void E2eTest::Write(const std::string& relative, const std::string& bytes) {
  ASSERT_TRUE(WriteWholeFile(Path(relative), bytes)) << relative;
}

std::optional<std::string> E2eTest::Read(const std::string& relative) const {
  return ReadWholeFile(Path(relative));
}

bool E2eTest::Exists(const std::string& relative) const {
  return PathExists(Path(relative));
}
