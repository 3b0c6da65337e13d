/*
 * Hands the program's command-line words to RunCommand and returns its status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return RunCommand(ProgramArguments(argc, argv)); }
