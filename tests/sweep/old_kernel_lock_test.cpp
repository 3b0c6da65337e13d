// The program on a Linux older than 3.15, which has no open-file-description
// locks (the preload library beside this file answers F_OFD_SETLK with EINVAL
// as such a kernel does): the runs still work, and still exclude each other,
// by whole-file flock locks. The test holds such a lock on the archive itself
// and looks at what a run may do beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/process.h"

extern char** environ;

namespace {

// The preload library where the loader can take it (LD_PRELOAD splits at
// spaces, and nothing is mapped from a noexec mount).
std::string Preload() {
  static const std::string copy = [] {
    std::string why;
    const std::string made = RunnableCopy(VORNITH_NO_OFD_PRELOAD, &why);
    EXPECT_FALSE(made.empty()) << "the preload library has nowhere to load from: " << why;
    return made;
  }();
  return copy;
}

struct Outcome {
  int status = -1;
  std::string errors;
};

// Runs the tool in `folder` under the preload library; standard error is kept.
Outcome RunOnOldKernel(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<std::string> words = {ToolPath()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::string preload = "LD_PRELOAD=" + Preload();
  // A sanitized build's runtime must let the preload library come first.
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
  for (char** at = environ; *at != nullptr; ++at) envp.push_back(*at);
  envp.push_back(&preload[0]);
  envp.push_back(&asan[0]);
  envp.push_back(nullptr);
  const std::string errors = folder + "errors.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0666);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome run;
  if (failed != 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.errors = ReadWholeFile(errors).value_or("");
  return run;
}

class OldKernelLock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Preload().empty());
    ASSERT_TRUE(WriteWholeFile(folder_ + "g.arc", SampleArchive().Build()));
  }
  void TearDown() override { RemoveTree(folder_); }
  const std::string folder_ = NewTempFolder();
};

TEST_F(OldKernelLock, ExpandAndGroupRun) {
  const Outcome expanded = RunOnOldKernel({"/e", "g.arc", "out"}, folder_);
  EXPECT_EQ(expanded.status, 0) << expanded.errors;
  const Outcome grouped = RunOnOldKernel({"/p", "g.arc", "out"}, folder_);
  EXPECT_EQ(grouped.status, 0) << grouped.errors;
}

// Expand reads the archive under a shared lock, group updates it under an
// exclusive one: a shared lock held elsewhere lets only expand in, an
// exclusive one neither.
TEST_F(OldKernelLock, RunsExcludeEachOtherByFlock) {
  ASSERT_EQ(RunOnOldKernel({"/e", "g.arc", "out"}, folder_).status, 0);
  struct Case {
    int held;
    const char* operation;
    bool runs;
  };
  const Case cases[] = {
      {LOCK_SH, "/e", true},
      {LOCK_SH, "/p", false},
      {LOCK_EX, "/e", false},
      {LOCK_EX, "/p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held == LOCK_SH ? "shared" : "exclusive") + " lock held, " +
                 c.operation);
    const int fd = open((folder_ + "g.arc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, c.held | LOCK_NB), 0);
    const std::string into = std::string(c.operation) == "/e" ? "again" : "out";
    const Outcome run = RunOnOldKernel({c.operation, "g.arc", into}, folder_);
    close(fd);
    if (c.runs) {
      EXPECT_EQ(run.status, 0) << run.errors;
    } else {
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.errors.find("another program holds it"), std::string::npos) << run.errors;
    }
    RemoveTree(folder_ + "again/");
  }
}

}  // namespace
