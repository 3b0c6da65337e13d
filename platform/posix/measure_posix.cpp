// POSIX side of the benchmark's needs: fork, exec, wait4 and /proc.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/measure.h"

Measured RunMeasured(const std::vector<std::string>& argv, const std::string& folder,
                     const std::string& output, OutputMode mode) {
  // execvp needs a null-ended array of char*; the strings in argv outlive the exec, so pointing
  // into them suffices.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string target = output.empty() ? "/dev/null" : output;
  // O_CLOEXEC closes only the opened descriptor at exec; the copy dup2 makes on stdout does not
  // inherit it.
  const int flags = O_WRONLY | O_CLOEXEC | O_CREAT | (mode == OUTPUT_APPEND ? O_APPEND : O_TRUNC);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(target.c_str(), flags, 0644);
    // In the child, 126 marks a failed redirect or chdir and 127 a failed exec; neither is 0, so
    // ok comes out false.
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || chdir(folder.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  Measured measured;
  int status = 0;
  struct rusage usage {};
  // A failed fork or wait returns the Measured as constructed, untimed.
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return measured;
  measured.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux reports ru_maxrss in KiB.
  measured.peak_kib = usage.ru_maxrss;
  measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measured;
}

bool RunInChild(const std::function<bool()>& work) {
  const pid_t child = fork();
  // _exit, not exit, so the child runs no atexit handlers and flushes no stdio buffers copied from
  // the parent.
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

long OwnPeakKib() {
  // VmHWM: a forked child starts out sharing these pages, and its ru_maxrss counts them.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  // Stays 0 when the file cannot be opened or holds no VmHWM line.
  long kib = 0;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kib;
}

void SyncDisks() { sync(); }
