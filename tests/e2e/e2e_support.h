// End-to-end tests: the built program run as a process on real files in a
// fresh temporary folder. The same cases run natively and for the Windows exe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/archive_builder.h"

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Absolute path of `relative` (written with '/') inside the test folder.
  std::string Path(const std::string& relative) const;
  /// Runs the tool in the test folder.
  RunResult Vornith(const std::vector<std::string>& arguments, const RunOptions& options = {});
  /// The console lines as the program writes them.
  static std::string Lines(const std::vector<std::string>& lines);
  /// The program's output split into its lines; output not ended by a line
  /// end fails the test.
  static std::vector<std::string> SplitLines(const std::string& output);

  /// Starts the tool and returns once it has stopped midway. Nobody reads its
  /// output until WaitProgram, so a run that prints more than the pipe and its
  /// own buffer take blocks on a line, holding whatever it holds. `progress`
  /// measures its work (an archive's size, files made): the run counts as
  /// stopped once that has grown and then stayed the same for 300 ms.
  Started StartStoppedMidway(const std::vector<std::string>& arguments,
                             const std::function<std::uintmax_t()>& progress,
                             const RunOptions& options = {});
  /// The size of a file, and the number of files in a folder (0 when missing).
  std::uintmax_t SizeOf(const std::string& relative) const;
  std::uintmax_t FilesIn(const std::string& relative) const;

  void Write(const std::string& relative, const std::string& bytes);
  std::optional<std::string> Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  std::string folder_;
};

/// Skips the current test, saying why, when `supported` is false.
#define SKIP_UNLESS(supported, why) \
  if (!(supported)) GTEST_SKIP() << why
