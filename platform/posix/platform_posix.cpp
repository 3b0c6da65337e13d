// POSIX implementation of the OS layer: paths and the command line here; the
// rest in files named for their jobs beside it. '/' is the only separator,
// paths have no drive, and Windows share modes are emulated with locks.
#include "platform/platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/reasons_posix.h"

using namespace posix_layer;

char FolderSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

bool IsLeadByte(unsigned char) { return false; }

std::size_t RootLength(const char*) { return 0; }

// A POSIX name is bytes: every argument is exactly what the user gave.
std::vector<ProgramArgument> ProgramArguments(int argc, char** argv) {
  std::vector<ProgramArgument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ProgramArgument{argv[i], true, ""});
  return arguments;
}

namespace {

// Appends `text` of `length` bytes at `*used`, keeping room for the NUL.
bool Append(char* out, std::size_t capacity, std::size_t* used, const char* text,
            std::size_t length) {
  if (*used + length + 1 > capacity) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

}  // namespace

bool FullPath(const char* argument, char* out, std::size_t capacity, std::string* reason) {
  std::size_t used = 0;
  if (argument[0] != '/') {
    if (getcwd(out, capacity) == nullptr) {
      // ERANGE: the current folder alone does not fit.
      if (errno == ERANGE) {
        Say(reason, "the current folder's path is too long");
      } else {
        SayError(reason, errno);
      }
      return false;
    }
    used = std::strlen(out);
    if (argument[0] != '\0' && !Append(out, capacity, &used, "/", 1)) {
      Say(reason, "the current folder's path is too long");
      return false;
    }
  }
  if (!Append(out, capacity, &used, argument, std::strlen(argument))) {
    Say(reason, "longer than 259 bytes once made absolute");
    return false;
  }
  return true;
}
