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
// An option typed with characters the code page lacks is no option, whatever
// they would have been replaced with.
Operation DecodeOption(const ProgramArgument& argument) {
  if (!argument.exact) return OPERATION_NONE;
  std::string option = argument.bytes;
  for (char& c : option) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (option == "/E") return OPERATION_EXPAND;
  if (option == "/P") return OPERATION_GROUP;
  return OPERATION_NONE;
}

// The argument's absolute form with its "." and ".." levels resolved. A path
// that is not exactly what the user typed names a place the user never named:
// it is refused before anything is looked up.
bool ResolveArgument(const ProgramArgument& argument, char* out) {
  if (!argument.exact) return false;
  // Room for a relative argument joined to a long current folder, which
  // resolving its ".." levels may still bring within bounds.
  char full[2 * PATH_BYTES];
  return FullPath(argument.bytes.c_str(), full, sizeof full) && ResolvePath(full, out);
}

// The folder's absolute form with exactly one separator at its end. A
// double-byte character whose trail byte has the separator's value does not
// end in one: the separator still has to be added.
bool ResolveFolder(const ProgramArgument& argument) {
  if (!ResolveArgument(argument, extract_dir)) return false;
  const std::size_t length = std::strlen(extract_dir);
  if (EndsInSeparator(extract_dir)) return true;
  if (length + 2 > sizeof extract_dir) return false;
  extract_dir[length] = FolderSeparator();
  extract_dir[length + 1] = '\0';
  return true;
}

int Run(const std::vector<ProgramArgument>& arguments) {
  if (arguments.size() != 3) {
    PrintUsage();
    return -1;
  }
  const Operation operation = DecodeOption(arguments[0]);
  if (!ResolveFolder(arguments[2])) {
    PrintPathLine("Can't resolve path ", arguments[2].bytes.c_str());
    return -1;
  }
  if (!ResolveArgument(arguments[1], arc_path)) {
    PrintPathLine("Can't resolve path ", arguments[1].bytes.c_str());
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

int RunCommand(const std::vector<ProgramArgument>& arguments) {
  try {
    return Run(arguments);
  } catch (const RunAbandoned& abandoned) {
    std::fflush(stdout);
    return abandoned.status;
  }
}
