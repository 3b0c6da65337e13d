#include "tests/support/core_test.h"

#include <cstdlib>
#include <cstring>

#include "archive/run_state.h"
#include "io/transfer.h"

void CoreTest::SetUp() {
  ResetDisk();
  std::memset(arc_path, 0, sizeof arc_path);
  std::memset(extract_dir, 0, sizeof extract_dir);
  dir_handle = FileRef{};
  update_handle = FileRef{};
  DirImage = nullptr;
  // One buffer for the whole test binary, as a run has one.
  static std::uint8_t* shared_buffer = static_cast<std::uint8_t*>(std::malloc(COPY_CHUNK));
  copy_buffer = shared_buffer;
}

void CoreTest::TearDown() {
  if (capturing_) Console();
  std::free(DirImage);
  DirImage = nullptr;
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
