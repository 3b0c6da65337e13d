// The directory write of group, ended from outside: killed partway through
// the write itself (the preload library beside this file cuts it at a chosen
// byte and kills the process), cut short by the OS call after call, and hit
// by every signal that ends a process while it goes on. Each time every
// entry must name its old block or its new one, never a mix of the two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/format.h"
#include "tests/support/archive_builder.h"
#include "tests/support/process.h"

extern char** environ;

namespace {

// Starts the tool in `folder` with `environment` added, its output into the
// file `output`.
pid_t StartTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const std::string& folder,
                const std::string& output = "/dev/null") {
  std::vector<std::string> words = {ToolPath()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  for (char** at = environ; *at != nullptr; ++at) envp.push_back(*at);
  std::vector<std::string> added = environment;
  // A sanitized build's runtime must let the preload library come first.
  added.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  for (std::string& word : added) envp.push_back(&word[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0666);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Every signal with its default action and none blocked, whatever the test
  // runner ignores or blocks: a signal sent to the tool meets what it would
  // meet started from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The status waitpid gives.
int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The exit status, or 128 + the signal that ended it.
int WaitTool(pid_t pid) {
  const int status = WaitStatus(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& folder, const std::string& output = "/dev/null") {
  const pid_t pid = StartTool(arguments, environment, folder, output);
  return pid < 0 ? -1 : WaitTool(pid);
}

// An archive of `count` entries, each file of which has an edit in `in/` when
// `edited(i)`; entries past `handled` name extension slot 0 and are passed
// over, so a large directory costs only its write.
class Scene {
 public:
  Scene(int count, int handled, bool (*edited)(int)) : folder_(NewTempFolder()) {
    archive_.names = {"F"};
    archive_.exts = {"", "B"};
    for (int i = 0; i < count; ++i) {
      if (i < handled) {
        archive_.AddEntry(0, 1, archive_.AddBlock(Old(i)));
      } else {
        archive_.AddRawEntry(0, 0, 0);
      }
    }
    original_ = archive_.Build();
    dir_size_ = archive_.FirstEntryPos() + 8 * static_cast<std::uint32_t>(count);
    handled_ = handled;
    MakeFolderAt(folder_ + "in");
    for (int i = 0; i < handled; ++i) {
      if (edited(i)) WriteWholeFile(folder_ + "in/" + Name(i), Edited(i));
    }
  }
  ~Scene() { RemoveTree(folder_); }

  static std::string Old(int i) { return "old bytes of " + std::to_string(i); }
  static std::string Edited(int i) { return "the edited bytes of " + std::to_string(i); }
  std::string Name(int i) const { return EntryFileName(archive_.EntryPos(i), "F", "B"); }

  const std::string& Folder() const { return folder_; }
  std::uint32_t DirSize() const { return dir_size_; }
  const std::string& Original() const { return original_; }
  bool Reset() const { return WriteWholeFile(folder_ + "g.arc", original_); }
  std::string Now() const { return ReadWholeFile(folder_ + "g.arc").value_or(""); }

  // What broke: a field of the directory neither old nor as `grouped` has
  // it, or an entry whose block (and expanded file) is neither its old bytes
  // nor its edit; "" when each entry is wholly old or wholly new.
  std::string Check(const std::string& grouped) const {
    const std::string now = Now();
    if (now.size() < grouped.size()) return "the blocks appended are not all there";
    for (std::uint32_t at = 0; at < dir_size_; at += 4) {
      if (U32At(now, at) != U32At(original_, at) && U32At(now, at) != U32At(grouped, at)) {
        return "the field at " + std::to_string(at) + " is neither old nor new";
      }
    }
    if (RunTool({"/e", "g.arc", "check"}, {}, folder_) != 0) return "expand did not run";
    for (int i = 0; i < handled_; ++i) {
      const std::string bytes = ReadWholeFile(folder_ + "check/" + Name(i)).value_or("(none)");
      if (bytes != Old(i) && bytes != Edited(i)) return Name(i) + " expands to " + bytes;
    }
    RemoveTree(folder_ + "check/");
    return "";
  }

 private:
  std::string folder_;
  ArchiveBuilder archive_;
  std::string original_;
  std::uint32_t dir_size_ = 0;
  int handled_ = 0;
};

bool EveryOther(int i) { return i % 2 == 0; }

// The preload library as the loader can take it: LD_PRELOAD splits at spaces
// and no library is mapped from a noexec mount, so a copy where it loads.
std::string Preload() {
  static const std::string copy = [] {
    std::string why;
    const std::string made = RunnableCopy(VORNITH_SWEEP_PRELOAD, &why);
    EXPECT_FALSE(made.empty()) << "the preload library " << VORNITH_SWEEP_PRELOAD
                               << " has nowhere to load from: " << why;
    return made;
  }();
  return copy;
}

// The environment of a group run under the preload library, which makes the
// fault `how` at the program's directory write (its `occurrence`-th pwrite)
// and keeps its log in `log`.
std::vector<std::string> WithFault(long occurrence, const std::string& how,
                                   const std::string& log) {
  return {"LD_PRELOAD=" + Preload(), "VORNITH_SWEEP_LOG=" + log,
          "VORNITH_SWEEP_FAULT=pwrite:" + std::to_string(occurrence) + ":" + how};
}

// The occurrence, among the program's pwrite calls, of its directory write.
long DirectoryWriteOccurrence(const Scene& scene) {
  const std::string log = scene.Folder() + "calls.log";
  if (RunTool({"/p", "g.arc", "in"},
              {"LD_PRELOAD=" + Preload(), "VORNITH_SWEEP_LOG=" + log},
              scene.Folder()) != 0) {
    return -1;
  }
  std::ifstream lines(log);
  // The library writes its log as the program exits: none means it never loaded.
  EXPECT_TRUE(lines.good()) << "the preload library did not load (LD_PRELOAD=" << Preload() << ")";
  std::string name;
  std::size_t count = 0;
  long seen = 0, found = -1;
  while (lines >> name >> count) {
    if (name != "pwrite") continue;
    ++seen;
    if (count == scene.DirSize()) found = seen;
  }
  return found;
}

// Killed after the first K bytes of the directory write, for every K a disk
// could keep (a multiple of its 512-byte sectors): every entry is then old or
// new, and expand gives each file its old bytes or its edit. Grouping the same
// folder again completes such a run.
TEST(DirectoryWrite, AKillPartwayLeavesEachEntryOldOrNew) {
  Scene scene(1200, 1200, EveryOther);  // a directory of three pages
  ASSERT_TRUE(scene.Reset());
  const long occurrence = DirectoryWriteOccurrence(scene);
  ASSERT_GT(occurrence, 0) << "no write of the whole directory in one call";
  const std::string grouped = scene.Now();
  for (std::uint32_t kept = 0; kept < scene.DirSize(); kept += 512) {
    SCOPED_TRACE(kept);
    ASSERT_TRUE(scene.Reset());
    const std::string log = scene.Folder() + "fault.log";
    const int status = RunTool({"/p", "g.arc", "in"},
                               WithFault(occurrence, "kill:" + std::to_string(kept), log),
                               scene.Folder());
    EXPECT_EQ(status, 128 + SIGKILL);
    EXPECT_NE(ReadWholeFile(log).value_or("").find("applied"), std::string::npos);
    // The kill fell where it claims: the directory is new up to it, old behind it.
    const std::string now = scene.Now();
    EXPECT_EQ(now.compare(0, kept, grouped, 0, kept), 0);
    EXPECT_EQ(now.compare(kept, scene.DirSize() - kept, scene.Original(), kept,
                          scene.DirSize() - kept),
              0);
    EXPECT_EQ(scene.Check(grouped), "");
  }
  // The last cut left; grouping again finishes the job.
  ASSERT_EQ(RunTool({"/p", "g.arc", "in"}, {}, scene.Folder()), 0);
  const std::string again = scene.Now();
  for (int i = 0; i < 1200; i += 2) {
    const std::string block = again.substr(U32At(again, 0x34 + 8 * i + DATA_OFFSET_AT) + 32,
                                           Scene::Edited(i).size());
    EXPECT_EQ(block, Scene::Edited(i)) << scene.Name(i);
  }
}

// The directory write and every write after it come back short: the OS takes
// half the directory, then a quarter of what is left each time. The run writes
// on from where each call stopped and groups the directory whole.
TEST(DirectoryWrite, AWriteTheOSCutsShortGoesOnUntilTheNewDirectoryIsWhole) {
  Scene scene(1200, 1200, EveryOther);
  ASSERT_TRUE(scene.Reset());
  const long occurrence = DirectoryWriteOccurrence(scene);
  ASSERT_GT(occurrence, 0);
  const std::string grouped = scene.Now();
  ASSERT_TRUE(scene.Reset());
  const std::string log = scene.Folder() + "fault.log";
  const int status = RunTool({"/p", "g.arc", "in"}, WithFault(occurrence, "shorter", log),
                             scene.Folder());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(scene.Now() == grouped) << "the archive is not the one a run left alone leaves";
  // The cut really came: the directory went out in more than one call.
  const std::string calls = ReadWholeFile(log).value_or("");
  EXPECT_NE(calls.find("applied"), std::string::npos);
  EXPECT_NE(calls.find("pwrite " + std::to_string(scene.DirSize() - scene.DirSize() / 2) + "\n"),
            std::string::npos)
      << calls;
}

// The signals whose default action ends a process and that a program does not
// raise on itself by a fault.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,   SIGQUIT,   SIGABRT, SIGPIPE,
                              SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPOLL,  SIGPWR,  SIGUSR1,
                              SIGUSR2, SIGALRM, SIGPROF,   SIGSTKFLT};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

// Each such signal, sent again and again just as the write of a directory of
// 32 MiB begins, and so pending all through it: the OS would end such a write
// between two pages. The run must end by that signal only once the directory
// is written whole and flushed: never part old, part new.
TEST(DirectoryWrite, SignalsDuringTheWriteEndTheRunOnlyOnceItIsWhole) {
  // Signals that dump core would leave a core of the copy buffer each time.
  const struct rlimit no_core = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  Scene scene(4 * 1024 * 1024, 600, EveryOther);
  ASSERT_TRUE(scene.Reset());
  const long occurrence = DirectoryWriteOccurrence(scene);
  ASSERT_GT(occurrence, 0);
  for (const int signal : EndingSignals()) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_TRUE(scene.Reset());
    const std::string log = scene.Folder() + "fault.log";
    const pid_t pid = StartTool({"/p", "g.arc", "in"},
                                WithFault(occurrence, "signal:" + std::to_string(signal), log),
                                scene.Folder(), scene.Folder() + "printed");
    ASSERT_GT(pid, 0);
    const int status = WaitStatus(pid);
    // Ended by the signal, which only the preload sends, as it would have
    // been without the hold.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    const std::string now = scene.Now();
    int fresh = 0;
    for (int i = 0; i < 600; i += 2) {
      const std::size_t at = 0x34 + 8 * i + DATA_OFFSET_AT;
      fresh += U32At(now, at) != U32At(scene.Original(), at);
    }
    EXPECT_EQ(fresh, 300) << "of 300 entries, only these are new";
    // Every entry grouped was said to be, though the run did not end by itself.
    const std::string printed = ReadWholeFile(scene.Folder() + "printed").value_or("");
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 300);
  }
}

}  // namespace
