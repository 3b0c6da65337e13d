#include "archive/console.h"

#include <cstdio>

namespace {

// A newline, a carriage return or an escape sequence in a name would split its
// line or clear the screen; bytes from 0x80 up may be characters and stay.
bool IsControlByte(unsigned char byte) { return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F; }

// Adds `text` to `line` with each control byte shown as '?'.
void AddShown(std::string& line, const char* text) {
  for (const char* at = text; *at != '\0'; ++at) {
    line += IsControlByte(static_cast<unsigned char>(*at)) ? '?' : *at;
  }
}

// Writes `line` to `stream` in one call. Standard error is unbuffered, so a
// line made whole first costs one write there, not one for each of its pieces.
void PutLine(std::string& line, std::FILE* stream) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace

void PrintPathLine(const char* before, const char* path, const char* after) {
  std::string line = before;
  AddShown(line, path);
  line += after;
  PutLine(line, stdout);
}

void PrintReason(const char* path, const std::string& reason) {
  // Standard output first: the two streams may be one terminal, and the
  // line this one explains must come before it.
  std::fflush(stdout);
  std::string line = "vornith: ";
  AddShown(line, path);
  line += ": ";
  AddShown(line, reason.empty() ? "the system gave no reason" : reason.c_str());
  PutLine(line, stderr);
}
