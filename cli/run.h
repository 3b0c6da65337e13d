// The run driver: command line in, one operation, exit status out.
#pragma once

#include <vector>

#include "platform/platform.h"

/// Checks the command line (the words after the program's name), resolves both paths, allocates copy_buffer and runs
/// the operation the option selects. 0 when it ran to its end; -1 when the
/// command line was wrong or the run could not start; 5 when it was abandoned.
int RunCommand(const std::vector<ProgramArgument>& arguments);
