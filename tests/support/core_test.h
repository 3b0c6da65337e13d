// Shared ground of the core tests: a fresh fake disk and fresh run state for
// every test, and the console captured around the code under test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/run_state.h"
#include "tests/fake/fake_disk.h"

using Calls = std::vector<std::string>;

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Puts `bytes` on the fake disk as /a.arc and points the run's arc_path and
  /// extract_dir at it and at /out/.
  void UseArchive(const std::string& bytes);

  /// The run the code under test is handed: fresh for every SetUp, with a
  /// copy buffer shared by the whole test binary.
  RunState& State() { return *run_; }

  /// Starts capturing standard output and standard error; Console() ends it
  /// and returns what came on standard output, Errors() then what came on
  /// standard error.
  void Capture();
  std::string Console();
  const std::string& Errors() const { return errors_; }

 private:
  void ReleaseRun();
  std::unique_ptr<RunState> run_;
  bool capturing_ = false;
  std::string errors_;
};
