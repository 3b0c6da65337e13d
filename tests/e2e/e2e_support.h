// End-to-end tests: the built program run as a process on real files in a
// fresh temporary folder. The same cases run natively and for the Windows exe.
#pragma once

#include <gtest/gtest.h>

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

  void Write(const std::string& relative, const std::string& bytes);
  std::optional<std::string> Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  std::string folder_;
};

/// Skips the current test, saying why, when `supported` is false.
#define SKIP_UNLESS(supported, why) \
  if (!(supported)) GTEST_SKIP() << why
