#include "cli/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/console.h"
#include "archive/directory.h"
#include "folder/paths.h"
#include "archive/run_state.h"
#include "cli/usage.h"
#include "expand/expand.h"
#include "group/group.h"
#include "io/outcome.h"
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

// The argument's absolute form with its "." and ".." levels resolved into
// `out` (PATH_BYTES). A path that is not exactly what the user typed names a
// place the user never named: it is refused before anything is looked up.
bool ResolveArgument(const ProgramArgument& argument, char* out, std::string* reason) {
  if (!argument.exact) {
    *reason = argument.reason;
    return false;
  }
  // Room for a relative argument joined to a long current folder, which
  // resolving its ".." levels may still bring within bounds.
  char full[2 * PATH_BYTES];
  if (!FullPath(argument.bytes.c_str(), full, sizeof full, reason)) return false;
  if (!ResolvePath(full, out)) {
    *reason = "longer than 259 bytes once made absolute";
    return false;
  }
  return true;
}

// The folder's absolute form with exactly one separator at its end. A
// double-byte character whose trail byte has the separator's value does not
// end in one: the separator still has to be added.
bool ResolveFolder(const ProgramArgument& argument, char* extract_dir, std::string* reason) {
  if (!ResolveArgument(argument, extract_dir, reason)) return false;
  const std::size_t length = std::strlen(extract_dir);
  if (EndsInSeparator(extract_dir)) return true;
  if (length + 2 > PATH_BYTES) {
    *reason = "longer than 259 bytes with its closing separator";
    return false;
  }
  extract_dir[length] = FolderSeparator();
  extract_dir[length + 1] = '\0';
  return true;
}

// Refuses the run on an argument that cannot be a path.
int Unresolved(const ProgramArgument& argument, const std::string& reason) {
  PrintPathLine("Can't resolve path ", argument.bytes.c_str());
  PrintReason(argument.bytes.c_str(), reason);
  return -1;
}

int ExitStatus(Outcome outcome) {
  switch (outcome) {
    case OUTCOME_DONE: return 0;
    case OUTCOME_REFUSED: return -1;
    case OUTCOME_ABANDONED: break;
  }
  std::fflush(stdout);
  return ABANDONED_STATUS;
}

}  // namespace

int RunCommand(const std::vector<ProgramArgument>& arguments) {
  if (arguments.size() != 3) {
    PrintUsage();
    return -1;
  }
  const Operation operation = DecodeOption(arguments[0]);
  RunState run;
  std::string reason;
  if (!ResolveFolder(arguments[2], run.extract_dir, &reason)) {
    return Unresolved(arguments[2], reason);
  }
  if (!ResolveArgument(arguments[1], run.arc_path, &reason)) {
    return Unresolved(arguments[1], reason);
  }
  run.copy_buffer = static_cast<std::uint8_t*>(std::malloc(COPY_CHUNK));
  if (run.copy_buffer == nullptr) {
    std::printf("Can't allocate copy buffer\n");
    return -1;
  }
  switch (operation) {
    case OPERATION_NONE:
      PrintUsage();
      return -1;
    case OPERATION_EXPAND:
      if (!LoadDirectory(run)) return -1;
      return ExitStatus(ExpandArchive(run));
    case OPERATION_GROUP:
      return ExitStatus(GroupArchive(run));
  }
  return -1;
}
