// Console lines that show a path. Paths are built from archive bytes or typed
// by the user, so they may hold control bytes that would break a line or drive
// the terminal.
#pragma once

#include <string>

/// Prints `before`, `path` with each byte 0x01-0x1F and 0x7F shown as '?',
/// `after` and a newline. Only the printed text changes, never a file's name.
void PrintPathLine(const char* before, const char* path, const char* after = "");

/// Explains a refusal on standard error: "vornith: PATH: REASON", control
/// bytes shown as in PrintPathLine. Standard output stays exactly as scripts
/// read it.
void PrintReason(const char* path, const std::string& reason);
