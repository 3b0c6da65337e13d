/*
 * Gives each end-to-end test a fresh temporary folder, runs the tool there as a process, and maps
 * '/'-written names into that folder. SetUp must run first, as every helper builds on folder_.
 * TearDown removes the tree unless VORNITH_TEST_KEEP_FOLDERS is non-empty. Console text is built
 * and split with ConsoleNewline, so it matches the program's own line ends.
 */
#include "tests/e2e/e2e_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

void E2eTest::SetUp() {
  folder_ = NewTempFolder();
  ASSERT_FALSE(folder_.empty());
}

// A file system whose driver hangs on removing a folder (FAT32 through
// fusefat) is tested with the folders left in place, on an image thrown away.
void E2eTest::TearDown() {
  const char* keep = std::getenv("VORNITH_TEST_KEEP_FOLDERS");
  if (keep == nullptr || *keep == '\0') RemoveTree(folder_);
}

std::string E2eTest::Path(const std::string& relative) const {
  // Nothing is put between the two parts, so folder_ must already end in a separator; each '/'
  // becomes the first character of Separator().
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

std::vector<std::string> E2eTest::SplitLines(const std::string& output) {
  std::vector<std::string> lines;
  const std::string newline = ConsoleNewline();
  std::size_t start = 0;
  // With a one-character newline, "a\nb\n" gives the lines "a" and "b", and start ends at 4, the
  // length.
  for (std::size_t end; (end = output.find(newline, start)) != std::string::npos;
       start = end + newline.size()) {
    lines.push_back(output.substr(start, end - start));
  }
  // A trailing piece with no line end is dropped from the result and fails the test here.
  EXPECT_EQ(start, output.size()) << "output not ended by a line end";
  return lines;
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

Started E2eTest::StartStoppedMidway(const std::vector<std::string>& arguments,
                                    const std::function<std::uintmax_t()>& progress,
                                    const RunOptions& options) {
  // Measured before the start, so quiet polls count only once progress has moved away from its
  // first value.
  const std::uintmax_t start = progress();
  const Started started = StartProgram(ToolPath(), arguments, folder_, options);
  std::uintmax_t last = start;
  int unchanged = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // 30 unchanged polls of 10 ms make about 300 ms. A run that exits, or still moves at 60 seconds,
  // fails the check below but is still returned.
  while (unchanged < 30 && !ProgramEnded(started) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::uintmax_t now = progress();
    unchanged = now == last && now != start ? unchanged + 1 : 0;
    last = now;
  }
  EXPECT_EQ(unchanged, 30) << "the run never stopped midway";
  return started;
}

std::uintmax_t E2eTest::SizeOf(const std::string& relative) const {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(Path(relative), error);
  // A missing file reads as 0 instead of throwing.
  return error ? 0 : size;
}

std::uintmax_t E2eTest::FilesIn(const std::string& relative) const {
  std::error_code error;
  std::uintmax_t count = 0;
  // Any error, in opening or in advancing, ends the count, so a missing folder gives 0.
  for (std::filesystem::directory_iterator it(Path(relative), error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}
