#include "tests/support/core_test.h"

#include <cstdlib>
#include <cstring>

#include "io/transfer.h"

namespace {

// One buffer for the whole test binary, as a run has one: a test binary runs
// many runs.
std::uint8_t* SharedBuffer() {
  static std::uint8_t* buffer = static_cast<std::uint8_t*>(std::malloc(COPY_CHUNK));
  return buffer;
}

}  // namespace

// What the run still holds is let go on the disk of the test that is over,
// without its hooks, which may refer to what that test no longer has.
void CoreTest::ReleaseRun() {
  Disk().on_call = nullptr;
  if (run_ != nullptr) run_->copy_buffer = nullptr;  // the shared one stays
  run_.reset();
}

void CoreTest::SetUp() {
  ReleaseRun();
  ResetDisk();
  run_ = std::make_unique<RunState>();
  run_->copy_buffer = SharedBuffer();
}

void CoreTest::TearDown() {
  if (capturing_) Console();
  ReleaseRun();
}

void CoreTest::UseArchive(const std::string& bytes) {
  Disk().files["/a.arc"] = bytes;
  std::strcpy(run_->arc_path, "/a.arc");
  std::strcpy(run_->extract_dir, "/out/");
}

void CoreTest::Capture() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  capturing_ = true;
}

std::string CoreTest::Console() {
  capturing_ = false;
  std::fflush(stdout);
  std::fflush(stderr);
  errors_ = ::testing::internal::GetCapturedStderr();
  return ::testing::internal::GetCapturedStdout();
}
