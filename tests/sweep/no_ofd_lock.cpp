// Preloaded into the program to make it meet a Linux older than 3.15, which
// has no open-file-description locks: F_OFD_SETLK, F_OFD_SETLKW and
// F_OFD_GETLK fail with EINVAL, as such a kernel answers a command it does not
// know. Every other fcntl goes through untouched.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using Fcntl = int (*)(int, int, ...);

bool Unknown(int command) {
  return command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

// Every fcntl command takes at most one argument, an int or a pointer, and
// both travel in one register: it is passed on as it came.
int Pass(const char* symbol, int fd, int command, void* argument) {
  if (Unknown(command)) {
    errno = EINVAL;
    return -1;
  }
  const auto real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, symbol));
  return real(fd, command, argument);
}

}  // namespace

extern "C" {

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Pass("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Pass("fcntl64", fd, command, argument);
}

}  // extern "C"
