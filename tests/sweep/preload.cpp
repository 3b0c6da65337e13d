// Preloaded into the program by the fault sweep, for the faults strace cannot
// make. strace makes a call fail, but a short result it can only fake (the
// count comes back, the bytes are never moved), and a failed close it makes
// lose nothing. At one chosen call this library does what a real system can:
//
//   VORNITH_SWEEP_FAULT=NAME:N:short  call N of NAME moves half of its bytes
//                                     (a transfer cut short by a signal; later
//                                     calls are left alone)
//   VORNITH_SWEEP_FAULT=NAME:N:cut    as short, and the file read there ends
//                                     where that read stopped for every later
//                                     read of the descriptor (another program
//                                     cut it)
//   VORNITH_SWEEP_FAULT=NAME:N:shorter  as short, and every later call of NAME
//                                     moves a quarter of its bytes (a write-back
//                                     and the writes that undo it all cut short)
//   VORNITH_SWEEP_FAULT=NAME:N:kill:K call N of NAME moves its first K bytes,
//                                     then the process is killed (SIGKILL):
//                                     a run ended partway through one write
//   VORNITH_SWEEP_FAULT=NAME:N:signal:S  the process sends itself signal S three
//                                     times just before call N of NAME, which
//                                     then runs whole with the signal pending
//                                     (Ctrl-C pressed again and again as it starts)
//   VORNITH_SWEEP_FAULT=close:N:lost  close N, of a descriptor written since
//                                     its last flush, fails with EIO and the
//                                     file loses its bytes (a file system that
//                                     reports a failed write-back only there)
//   VORNITH_SWEEP_LOG=PATH            at exit, one line per call wrapped here,
//                                     "NAME COUNT", and "applied" once the
//                                     chosen fault was made
//
// NAME is one of read, pread, write, pwrite, copy_file_range, sendfile (the
// calls by which the program moves file bytes; COUNT is the bytes asked for)
// or close (COUNT is 1 when the descriptor holds unflushed writes). Calls the
// C library makes for itself (its own stdio, the loader's) never come here.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Name { READ, PREAD, WRITE, PWRITE, COPY_FILE_RANGE, SENDFILE, CLOSE, NAME_COUNT };
const char* const NAMES[NAME_COUNT] = {"read",     "pread", "write", "pwrite", "copy_file_range",
                                       "sendfile", "close"};

struct State {
  int chosen = -1;  // the Name of the chosen call
  long occurrence = 0;
  char mode[8] = {};
  long kept = 0;  // for kill: the bytes moved before the process dies; for signal, the signal
  long seen[NAME_COUNT] = {};
  bool applied = false;
  int cut_fd = -1;              // the descriptor whose file now seems to end early
  off_t cut_end = 0;            // where it ends
  std::vector<bool> unflushed;  // by descriptor: written since its last flush
  struct Logged {
    int name;
    size_t count;
  };
  std::vector<Logged> log;
};

// Never destroyed: the log is written by a destructor that runs after the
// process's own exit handlers.
State& Shared() {
  static State* const state = [] {
    State* made = new State;
    const char* chosen = std::getenv("VORNITH_SWEEP_FAULT");
    char name[32] = {};
    if (chosen == nullptr ||
        std::sscanf(chosen, "%31[a-z_]:%ld:%7[a-z]:%ld", name, &made->occurrence, made->mode,
                    &made->kept) < 3) {
      return made;
    }
    for (int i = 0; i < NAME_COUNT; ++i) {
      if (std::strcmp(name, NAMES[i]) == 0) made->chosen = i;
    }
    return made;
  }();
  return *state;
}

template <typename Function>
Function Next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// Counts the call; true when it is the chosen one.
bool Chosen(Name name, size_t count) {
  State& state = Shared();
  state.log.push_back(State::Logged{name, count});
  return ++state.seen[name] == state.occurrence && name == state.chosen;
}

// Where the next read of `fd` starts: the given offset, or the file position.
off_t StartOf(int fd, const off_t* given) {
  return given != nullptr ? *given : lseek(fd, 0, SEEK_CUR);
}

// Counts a transfer and returns how many of its `count` bytes it may move.
size_t Allowed(Name name, int read_fd, off_t read_at, size_t count) {
  State& state = Shared();
  const bool chosen = Chosen(name, count);
  // A file cut earlier: reads reach no further than its new end.
  if (read_fd >= 0 && read_fd == state.cut_fd && read_at >= 0) {
    const off_t left = state.cut_end > read_at ? state.cut_end - read_at : 0;
    if (static_cast<off_t>(count) > left) count = static_cast<size_t>(left);
  }
  const bool later = name == state.chosen && state.seen[name] > state.occurrence &&
                     std::strcmp(state.mode, "shorter") == 0;
  if ((!chosen && !later) || count < 2) return count;
  state.applied = true;
  if (std::strcmp(state.mode, "signal") == 0) {
    for (int i = 0; i < 3; ++i) kill(getpid(), static_cast<int>(state.kept));
    return count;
  }
  if (std::strcmp(state.mode, "kill") == 0) {
    return static_cast<size_t>(state.kept) < count ? static_cast<size_t>(state.kept) : count;
  }
  if (later) return count / 4 > 0 ? count / 4 : 1;
  count /= 2;
  if (std::strcmp(state.mode, "cut") == 0 && read_fd >= 0 && read_at >= 0) {
    state.cut_fd = read_fd;
    state.cut_end = read_at + static_cast<off_t>(count);
  }
  return count;
}

// Records whether `fd` holds writes no flush has reached since.
void Mark(int fd, bool unflushed) {
  std::vector<bool>& marks = Shared().unflushed;
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= marks.size()) marks.resize(static_cast<size_t>(fd) + 1, false);
  marks[static_cast<size_t>(fd)] = unflushed;
}

ssize_t Wrote(int fd, ssize_t result) {
  if (result > 0) Mark(fd, true);
  return result;
}

// After the chosen write of a kill: the process dies at once, its log
// written first, as nothing of it runs after a SIGKILL.
void WriteLog();
void KillIfChosen() {
  const State& state = Shared();
  if (!state.applied || std::strcmp(state.mode, "kill") != 0) return;
  WriteLog();
  raise(SIGKILL);
}

__attribute__((destructor)) void WriteLog() {
  const char* path = std::getenv("VORNITH_SWEEP_LOG");
  if (path == nullptr) return;
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return;
  const State& state = Shared();
  for (const State::Logged& call : state.log) {
    std::fprintf(file, "%s %zu\n", NAMES[call.name], call.count);
  }
  if (state.applied) std::fputs("applied\n", file);
  std::fclose(file);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buffer, Allowed(READ, fd, StartOf(fd, nullptr), count));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return real(fd, buffer, Allowed(PREAD, fd, offset, count), offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t result = Wrote(fd, real(fd, buffer, Allowed(WRITE, -1, -1, count)));
  KillIfChosen();
  return result;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const ssize_t result = Wrote(fd, real(fd, buffer, Allowed(PWRITE, -1, -1, count), offset));
  KillIfChosen();
  return result;
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  return pwrite(fd, buffer, count, offset);
}

ssize_t copy_file_range(int fd_in, off_t* off_in, int fd_out, off_t* off_out, size_t count,
                        unsigned int flags) {
  static const auto real =
      Next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned int)>("copy_file_range");
  const size_t allowed = Allowed(COPY_FILE_RANGE, fd_in, StartOf(fd_in, off_in), count);
  return Wrote(fd_out, real(fd_in, off_in, fd_out, off_out, allowed, flags));
}

ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
  static const auto real = Next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
  const size_t allowed = Allowed(SENDFILE, in_fd, StartOf(in_fd, offset), count);
  return Wrote(out_fd, real(out_fd, in_fd, offset, allowed));
}

ssize_t sendfile64(int out_fd, int in_fd, off_t* offset, size_t count) {
  return sendfile(out_fd, in_fd, offset, count);
}

int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  const int result = real(fd);
  if (result == 0) Mark(fd, false);
  return result;
}

int fdatasync(int fd) {
  static const auto real = Next<int (*)(int)>("fdatasync");
  const int result = real(fd);
  if (result == 0) Mark(fd, false);
  return result;
}

int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  State& state = Shared();
  const bool unflushed = fd >= 0 && static_cast<size_t>(fd) < state.unflushed.size() &&
                         state.unflushed[static_cast<size_t>(fd)];
  Mark(fd, false);
  // The number may come back for another file, which is whole.
  if (fd == state.cut_fd) state.cut_fd = -1;
  if (!Chosen(CLOSE, unflushed ? 1 : 0) || !unflushed) return real(fd);
  state.applied = true;
  if (ftruncate(fd, 0) != 0) return real(fd);
  real(fd);
  errno = EIO;
  return -1;
}

}  // extern "C"
