#include "cli/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/console.h"
#include "archive/directory.h"
#include "archive/paths.h"
#include "archive/run_state.h"
#include "cli/usage.h"
#include "expand/expand.h"
#include "group/group.h"
#include "io/abandon.h"
#include "io/transfer.h"

namespace {

enum Operation { OPERATION_NONE, OPERATION_EXPAND, OPERATION_GROUP };

// Upper-cases a to z only: the result must not depend on locale or code page.
Operation DecodeOption(char* option) {
  for (char* c = option; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  if (std::strcmp(option, "/E") == 0) return OPERATION_EXPAND;
  if (std::strcmp(option, "/P") == 0) return OPERATION_GROUP;
  return OPERATION_NONE;
}

// The argument's absolute form with its "." and ".." levels resolved.
bool ResolveArgument(const char* argument, char* out) {
  // Room for a relative argument joined to a long current folder, which
  // resolving its ".." levels may still bring within bounds.
  char full[2 * PATH_BYTES];
  return FullPath(argument, full, sizeof full) && ResolvePath(full, out);
}

// The folder's absolute form with exactly one separator at its end. A
// double-byte character whose trail byte has the separator's value does not
// end in one: the separator still has to be added.
bool ResolveFolder(const char* argument) {
  if (!ResolveArgument(argument, extract_dir)) return false;
  const std::size_t length = std::strlen(extract_dir);
  if (EndsInSeparator(extract_dir)) return true;
  if (length + 2 > sizeof extract_dir) return false;
  extract_dir[length] = FolderSeparator();
  extract_dir[length + 1] = '\0';
  return true;
}

int Run(int argc, char** argv) {
  if (argc != 4) {
    PrintUsage();
    return -1;
  }
  const Operation operation = DecodeOption(argv[1]);
  if (!ResolveFolder(argv[3])) {
    PrintPathLine("Can't resolve path ", argv[3]);
    return -1;
  }
  if (!ResolveArgument(argv[2], arc_path)) {
    PrintPathLine("Can't resolve path ", argv[2]);
    return -1;
  }
  copy_buffer = static_cast<std::uint8_t*>(std::malloc(COPY_CHUNK));
  if (copy_buffer == nullptr) {
    std::printf("Can't allocate copy buffer\n");
    return -1;
  }
  switch (operation) {
    case OPERATION_NONE:
      PrintUsage();
      return -1;
    case OPERATION_EXPAND:
      if (!LoadDirectory()) return -1;
      ExpandArchive();
      break;
    case OPERATION_GROUP:
      if (!GroupArchive()) return -1;
      break;
  }
  std::free(copy_buffer);
  copy_buffer = nullptr;
  return 0;
}

}  // namespace

int RunCommand(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const RunAbandoned& abandoned) {
    std::fflush(stdout);
    return abandoned.status;
  }
}
