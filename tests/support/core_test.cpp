#include "tests/support/core_test.h"

#include <cstdlib>
#include <cstring>

#include "archive/run_state.h"
#include "io/transfer.h"

namespace {

// One buffer for the whole test binary, as a run has one.
std::uint8_t* SharedBuffer() {
  static std::uint8_t* buffer = static_cast<std::uint8_t*>(std::malloc(COPY_CHUNK));
  return buffer;
}

// The tool leaves what it holds to the end of the process on its failure
// paths; a test binary runs many runs, so it releases them between tests.
void ReleaseRunState() {
  std::free(DirImage);
  DirImage = nullptr;
  if (copy_buffer != SharedBuffer()) std::free(copy_buffer);
  copy_buffer = SharedBuffer();
}

}  // namespace

void CoreTest::SetUp() {
  ReleaseRunState();
  ResetDisk();
  std::memset(arc_path, 0, sizeof arc_path);
  std::memset(extract_dir, 0, sizeof extract_dir);
  dir_handle = FileRef{};
  update_handle = FileRef{};
}

void CoreTest::TearDown() {
  if (capturing_) Console();
  ReleaseRunState();
}

void CoreTest::UseArchive(const std::string& bytes) {
  Disk().files["/a.arc"] = bytes;
  std::strcpy(arc_path, "/a.arc");
  std::strcpy(extract_dir, "/out/");
}

void CoreTest::Capture() {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  capturing_ = true;
}

std::string CoreTest::Console() {
  capturing_ = false;
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}
