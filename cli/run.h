// The run driver: command line in, one operation, exit status out.
#pragma once

/// Checks the command line, resolves both paths, allocates copy_buffer and runs
/// the operation the option selects. 0 when it ran to its end; -1 when the
/// command line was wrong or the run could not start; 5 when it was abandoned.
int RunCommand(int argc, char** argv);
