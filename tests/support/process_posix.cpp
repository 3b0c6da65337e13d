// POSIX side of the test support: fork and exec, pipes, rlimits, privileges.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace {

// The account an unprivileged run uses when the tests run as root.
constexpr uid_t NOBODY = 65534;

// True when others may pass through every level of `path`, so that an
// unprivileged run reaches what lies below it.
bool OthersCanEnter(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return false;
  std::string level(real);
  for (;;) {
    struct stat status {};
    if (stat(level.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (level == "/") return true;
    const std::size_t slash = level.rfind('/');
    level.erase(slash == 0 ? 1 : slash);
  }
}

// Test folders hold what unprivileged runs work on, so they go where others may
// enter: below TMPDIR only when it lets them through.
std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  if (base != nullptr && *base != '\0' && OthersCanEnter(base)) return base;
  return "/tmp";
}

// The folder of the running test binary.
std::string OwnFolder() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  std::string path(self, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/'));
}

// True when programs and libraries may be run from below `path`: its file
// system is not mounted noexec.
bool ProgramsRunBelow(const std::string& path) {
  struct statvfs status {};
  return statvfs(path.c_str(), &status) == 0 && (status.f_flag & ST_NOEXEC) == 0;
}

// Copies of programs and libraries, made once per test process in a folder of
// its own, removed at its end. The folder is one where they can run whoever
// runs them: others may enter every level, its file system is not mounted
// noexec, and its path holds no space (which the loader's LD_PRELOAD takes for
// a separator). It is the first such of TMPDIR, /tmp, /var/tmp, /dev/shm and
// the test binary's own folder.
class RunnableCopies {
 public:
  ~RunnableCopies() {
    if (!folder_.empty()) RemoveTree(folder_);
  }

  std::string Of(const std::string& file, std::string* why) {
    auto made = copies_.find(file);
    if (made != copies_.end()) return made->second;
    if (folder_.empty() && !MakeFolder(why)) return "";
    const std::string name = file.substr(file.rfind('/') + 1);
    const std::string copy = folder_ + "/" + std::to_string(copies_.size()) + "-" + name;
    std::ifstream from(file, std::ios::binary);
    std::ofstream to(copy, std::ios::binary);
    to << from.rdbuf();
    to.close();
    if (!from || !to || chmod(copy.c_str(), 0755) != 0) {
      *why = "cannot copy " + file + " to " + copy;
      return "";
    }
    copies_[file] = copy;
    return copy;
  }

 private:
  bool MakeFolder(std::string* why) {
    std::vector<std::string> bases;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') bases.push_back(tmpdir);
    bases.insert(bases.end(), {"/tmp", "/var/tmp", "/dev/shm", OwnFolder()});
    std::string refused;
    for (const std::string& base : bases) {
      std::string reason;
      if (base.empty()) continue;
      if (base.find(' ') != std::string::npos) {
        reason = "its path holds a space";
      } else if (!OthersCanEnter(base)) {
        reason = "others may not enter it";
      } else if (!ProgramsRunBelow(base)) {
        reason = "it is mounted noexec";
      } else {
        std::string pattern = base + "/vornith-program-XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr && chmod(pattern.c_str(), 0755) == 0) {
          folder_ = pattern;
          return true;
        }
        reason = std::string("cannot make a folder there: ") + std::strerror(errno);
      }
      refused += (refused.empty() ? "" : "; ") + base + ": " + reason;
    }
    *why = "no folder where a copy of the program can run (" + refused + ")";
    return false;
  }

  std::string folder_;
  std::map<std::string, std::string> copies_;
};

RunnableCopies& Runnable() {
  static RunnableCopies copies;
  return copies;
}

Started Spawn(const std::string& given_program, const std::vector<std::string>& arguments,
              const std::string& folder, const RunOptions& options) {
  const bool drop_privileges = options.unprivileged && geteuid() == 0;
  std::string why;
  // A checkout below a folder only its owner may enter (root's home, say), or
  // a path on a noexec mount, keeps the program from other users: an
  // unprivileged run starts a copy where it can run.
  const std::string program = drop_privileges ? Runnable().Of(given_program, &why) : given_program;
  if (program.empty()) return Started{};
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return Started{};
  // Standard error goes to a nameless file rather than a pipe: however much
  // the program writes there, it never waits for the test to read it.
  std::FILE* errors_file = std::tmpfile();
  const int errors = errors_file != nullptr ? dup(fileno(errors_file)) : -1;
  if (errors_file != nullptr) std::fclose(errors_file);
  std::vector<std::string> words;
  // A program built for another architecture runs under its emulator
  // (qemu-user), named by the test run; the host needs no binfmt registration.
  const char* emulator = std::getenv("VORNITH_EMULATOR");
  if (emulator != nullptr && *emulator != '\0') words.push_back(emulator);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (drop_privileges) {
      if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(126);
    }
    execv(words[0].c_str(), argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  if (pid < 0) {
    close(pipe_ends[0]);
    if (errors >= 0) close(errors);
    return Started{};
  }
  return Started{pid, pipe_ends[0], errors};
}

// What the program wrote to standard error, passed on to the test's own so
// that a sanitizer's report still shows in the test's log.
std::string ReadErrors(long long handle) {
  const int fd = static_cast<int>(handle);
  if (fd < 0) return "";
  std::string errors;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    errors.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  close(fd);
  std::fwrite(errors.data(), 1, errors.size(), stderr);
  return errors;
}

std::string Drain(long long handle) {
  const int fd = static_cast<int>(handle);
  std::string output;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return output;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const RunOptions& options) {
  return WaitProgram(Spawn(program, arguments, folder, options));
}

Started StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const RunOptions& options) {
  return Spawn(program, arguments, folder, options);
}

void KillProgram(const Started& started) {
  if (started.id > 0) kill(static_cast<pid_t>(started.id), SIGKILL);
}

bool ProgramEnded(const Started& started) {
  if (started.id <= 0) return true;
  siginfo_t info{};
  // WNOWAIT leaves the ended child for WaitProgram to collect.
  if (waitid(P_PID, static_cast<id_t>(started.id), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return true;
  }
  return info.si_pid != 0;
}

RunResult WaitProgram(const Started& started) {
  RunResult result;
  if (started.id <= 0) return result;
  result.output = Drain(started.output);
  int status = 0;
  while (waitpid(static_cast<pid_t>(started.id), &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.errors = ReadErrors(started.errors);
  return result;
}

std::string ToolPath() {
  // The suite can be pointed at an installed program instead.
  const char* tool = std::getenv("VORNITH_TOOL");
  if (tool != nullptr && *tool != '\0') return tool;
  const std::string folder = OwnFolder();
  return folder.empty() ? "vornith" : folder + "/vornith";
}

std::string RunnableCopy(const std::string& file, std::string* why) {
  return Runnable().Of(file, why);
}

std::string NewTempFolder() {
  std::string pattern = TempBase() + "/vornith-test-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return "";
  chmod(pattern.c_str(), 0777);  // an unprivileged run must be able to write here
  return pattern + "/";
}

namespace {

struct Exchanger {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<long> count{0};
};
Exchanger exchanger;

bool Exchange(const std::string& a, const std::string& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

bool StartExchanging(const std::string& a, const std::string& b) {
  if (exchanger.thread.joinable() || !Exchange(a, b)) return false;
  exchanger.count = 1;
  exchanger.stop = false;
  exchanger.thread = std::thread([a, b] {
    while (!exchanger.stop) {
      if (Exchange(a, b)) ++exchanger.count;
    }
    if (exchanger.count % 2 != 0 && Exchange(a, b)) ++exchanger.count;
  });
  return true;
}

long StopExchanging() {
  if (!exchanger.thread.joinable()) return 0;
  exchanger.stop = true;
  exchanger.thread.join();
  return exchanger.count;
}

long ExchangesSoFar() { return exchanger.thread.joinable() ? exchanger.count.load() : 0; }

bool EnterFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

void RemoveTree(const std::string& folder) {
  if (folder.size() < 8) return;
  std::string command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0) return;
}

int ExitCodeOf(int main_result) { return main_result & 0xFF; }

const char* ConsoleNewline() { return "\n"; }

bool SetReadOnly(const std::string& path, bool read_only) {
  return chmod(path.c_str(), read_only ? 0444 : 0666) == 0;
}

bool CanRunUnprivileged() {
  if (geteuid() != 0) return true;
  std::string why;
  if (!RunnableCopy(ToolPath(), &why).empty()) return true;
  std::printf("unprivileged runs are left out: %s\n", why.c_str());
  return false;
}

bool SupportsFileSizeLimit() { return true; }

// A shared mapping never stops ftruncate here.
bool MapViewStoppingCuts(const std::string&) { return false; }

void ReleaseMappedViews() {}

bool MakeSymlink(const std::string& target, const std::string& link, bool) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

bool MakeFolderAt(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool PathExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

bool AnythingAt(const std::string& path) { return PathExists(path); }

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool MakeHardLink(const std::string& target, const std::string& link) {
  return ::link(target.c_str(), link.c_str()) == 0;
}

bool OnWindows() { return false; }

const char* Separator() { return "/"; }

bool ReplaceFolderWithLink(const std::string& folder, bool keep, const std::string& target) {
  if (!keep) {
    RemoveTree(folder + "/");
  } else if (rename(folder.c_str(), (folder + ".moved").c_str()) != 0) {
    return false;
  }
  return symlink(target.c_str(), folder.c_str()) == 0;
}

bool HoldFolderUnshared(const std::string&) { return false; }

void ReleaseUnsharedFolder() {}

bool CanInterruptSelf() { return true; }

bool SendSelfInterrupt() { return raise(SIGINT) == 0; }

int InterruptedStatus() { return 128 + SIGINT; }

std::string TestProgramPath() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return length <= 0 ? "" : std::string(self, static_cast<std::size_t>(length));
}

bool MountOverlay(const std::string& lower, const std::string& upper, const std::string& work,
                  const std::string& target, std::string* why) {
  const std::string layers = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", target.c_str(), "overlay", 0, layers.c_str()) == 0) return true;
  *why = std::string("an overlay cannot be mounted here: ") + std::strerror(errno);
  return false;
}

bool UnmountOverlay(const std::string& target) { return umount(target.c_str()) == 0; }
