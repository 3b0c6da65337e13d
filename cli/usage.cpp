#include "cli/usage.h"

#include <cstdio>

namespace {

// The program file is vornith on POSIX, yet the text is the same on both platforms.
constexpr const char USAGE_TEXT[] =
    "Usage: vornith.exe [option] arc_file extract_path\n"
    "Option:\n"
    "/e - expand files\n"
    "/p - group files\n";

}  // namespace

void PrintUsage() { std::printf(USAGE_TEXT); }
