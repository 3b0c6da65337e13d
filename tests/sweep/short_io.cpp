// Preloaded into the program by the fault sweep. strace can make a call fail,
// but a short result it can only fake: it returns the count without moving the
// bytes. This library moves them, fewer than asked, at one chosen call:
//
//   VORNITH_SWEEP_SHORT=NAME:N:short  call N of NAME moves half of its bytes
//                                     (a transfer cut short by a signal; later
//                                     calls are left alone)
//   VORNITH_SWEEP_SHORT=NAME:N:cut    as short, and the file read there ends
//                                     where that read stopped for every later
//                                     read of the descriptor (another program
//                                     cut it)
//   VORNITH_SWEEP_LOG=PATH            at exit, one line per call wrapped here,
//                                     "NAME COUNT", and "applied" once the
//                                     chosen call was cut short
//
// NAME is one of read, pread, write, pwrite, copy_file_range, sendfile: the
// calls by which the program moves file bytes. Calls the C library makes for
// itself (its own stdio, the loader's reads) never come through here.
#include <dlfcn.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Name { READ, PREAD, WRITE, PWRITE, COPY_FILE_RANGE, SENDFILE, NAME_COUNT };
const char* const NAMES[NAME_COUNT] = {"read",   "pread",           "write",
                                       "pwrite", "copy_file_range", "sendfile"};

struct Chosen {
  int name = -1;
  long occurrence = 0;
  bool cut = false;
};

struct State {
  Chosen chosen;
  long seen[NAME_COUNT] = {};
  bool applied = false;
  int cut_fd = -1;    // the descriptor whose file now seems to end early
  off_t cut_end = 0;  // where it ends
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
    const char* chosen = std::getenv("VORNITH_SWEEP_SHORT");
    if (chosen == nullptr) return made;
    char name[32] = {};
    char mode[8] = {};
    long occurrence = 0;
    if (std::sscanf(chosen, "%31[a-z_]:%ld:%7s", name, &occurrence, mode) != 3) return made;
    for (int i = 0; i < NAME_COUNT; ++i) {
      if (std::strcmp(name, NAMES[i]) == 0) made->chosen.name = i;
    }
    made->chosen.occurrence = occurrence;
    made->chosen.cut = std::strcmp(mode, "cut") == 0;
    return made;
  }();
  return *state;
}

template <typename Function>
Function Next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// Where the next read of `fd` starts: the given offset, or the file position.
off_t StartOf(int fd, const off_t* given) {
  return given != nullptr ? *given : lseek(fd, 0, SEEK_CUR);
}

// Counts the call and returns how many of `count` bytes it may move.
size_t Allowed(Name name, int read_fd, off_t read_at, size_t count) {
  State& state = Shared();
  state.log.push_back(State::Logged{name, count});
  const long occurrence = ++state.seen[name];
  // A file cut earlier: reads reach no further than its new end.
  if (read_fd >= 0 && read_fd == state.cut_fd && read_at >= 0) {
    const off_t left = state.cut_end > read_at ? state.cut_end - read_at : 0;
    if (static_cast<off_t>(count) > left) count = static_cast<size_t>(left);
  }
  if (name != state.chosen.name || occurrence != state.chosen.occurrence || count < 2) {
    return count;
  }
  state.applied = true;
  count /= 2;
  if (state.chosen.cut && read_fd >= 0 && read_at >= 0) {
    state.cut_fd = read_fd;
    state.cut_end = read_at + static_cast<off_t>(count);
  }
  return count;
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
  return real(fd, buffer, Allowed(WRITE, -1, -1, count));
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, buffer, Allowed(PWRITE, -1, -1, count), offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  return pwrite(fd, buffer, count, offset);
}

ssize_t copy_file_range(int fd_in, off_t* off_in, int fd_out, off_t* off_out, size_t count,
                        unsigned int flags) {
  static const auto real =
      Next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned int)>("copy_file_range");
  return real(fd_in, off_in, fd_out, off_out,
              Allowed(COPY_FILE_RANGE, fd_in, StartOf(fd_in, off_in), count), flags);
}

ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
  static const auto real = Next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
  return real(out_fd, in_fd, offset, Allowed(SENDFILE, in_fd, StartOf(in_fd, offset), count));
}

ssize_t sendfile64(int out_fd, int in_fd, off_t* offset, size_t count) {
  return sendfile(out_fd, in_fd, offset, count);
}

int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  // The number may come back for another file, which is whole.
  if (fd == Shared().cut_fd) Shared().cut_fd = -1;
  return real(fd);
}

}  // extern "C"
