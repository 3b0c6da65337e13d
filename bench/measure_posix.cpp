// POSIX side of the benchmark's needs: fork, exec, wait4, copy_file_range and /proc.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "bench/measure.h"

namespace {

using Clock = std::chrono::steady_clock;

// In the child, before exec: a write past the limit fails with EFBIG instead of
// raising SIGXFSZ, so the program runs on and only the time cap ends it.
void LimitFiles(std::uint64_t file_bytes) {
  if (file_bytes == 0) return;
  const struct rlimit limit {
    static_cast<rlim_t>(file_bytes), static_cast<rlim_t>(file_bytes)
  };
  signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
}

// Waits for `child` with no poll interval to blur the time: a pidfd becomes
// readable the moment the child exits.
bool WaitBounded(pid_t child, double seconds, int* status, struct rusage* usage,
                 bool* timed_out) {
  if (seconds > 0) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (pidfd < 0) {
      // An older kernel: look every millisecond instead.
      const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
      pid_t got;
      while ((got = wait4(child, status, WNOHANG, usage)) == 0 && Clock::now() < deadline) {
        usleep(1000);
      }
      if (got != 0) return got == child;
      kill(child, SIGKILL);
      *timed_out = true;
    } else {
      struct pollfd exited {
        pidfd, POLLIN, 0
      };
      const int ready = poll(&exited, 1, static_cast<int>(seconds * 1000));
      close(pidfd);
      if (ready == 0) {
        kill(child, SIGKILL);
        *timed_out = true;
      }
    }
  }
  return wait4(child, status, 0, usage) == child;
}

Measured Finish(pid_t child, Clock::time_point start, double seconds_limit) {
  Measured measured;
  int status = 0;
  struct rusage usage {};
  if (child < 0 || !WaitBounded(child, seconds_limit, &status, &usage, &measured.timed_out)) {
    return measured;
  }
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  measured.peak_kib = usage.ru_maxrss;
  measured.ok = !measured.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measured;
}

}  // namespace

Measured RunMeasured(const std::vector<std::string>& argv, const std::string& folder,
                     const std::string& output, OutputMode mode, const RunLimits& limits) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string target = output.empty() ? "/dev/null" : output;
  // Reasons on standard error go to a file beside the output, as a user's
  // script would keep them, and never into the benchmark's own report.
  const std::string errors = output.empty() ? "/dev/null" : output + ".stderr";
  const int flags = O_WRONLY | O_CLOEXEC | O_CREAT | (mode == OUTPUT_APPEND ? O_APPEND : O_TRUNC);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    LimitFiles(limits.file_bytes);
    const int fd = open(target.c_str(), flags, 0644);
    const int error_fd = open(errors.c_str(), flags, 0644);
    if (fd < 0 || error_fd < 0 || dup2(fd, STDOUT_FILENO) < 0 ||
        dup2(error_fd, STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  return Finish(child, start, limits.seconds);
}

bool RunInChild(const std::function<bool()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

Measured MeasureInChild(const std::function<bool()>& work) {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  return Finish(child, start, 0);
}

bool CopyRangeByKernel(const std::string& source, std::uint64_t offset, std::uint64_t size,
                  const std::string& target) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool whole = in >= 0 && out >= 0;
  off_t from = static_cast<off_t>(offset);
  for (std::uint64_t left = size; whole && left > 0;) {
    const ssize_t copied = copy_file_range(in, &from, out, nullptr, left, 0);
    whole = copied > 0;
    if (whole) left -= static_cast<std::uint64_t>(copied);
  }
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) whole = false;
  return whole;
}

long OwnPeakKib() {
  // VmHWM: a forked child starts out sharing these pages, and its ru_maxrss counts them.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  long kib = 0;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kib;
}

void SyncDisks() { sync(); }
