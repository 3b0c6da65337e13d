#include "archive/console.h"

#include <cstdio>

namespace {

// A newline, a carriage return or an escape sequence in a name would split its
// line or clear the screen; bytes from 0x80 up may be characters and stay.
bool IsControlByte(unsigned char byte) { return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F; }

// Writes `text` to `stream` with each control byte shown as '?'.
void PutShown(const char* text, std::FILE* stream) {
  // Through a small buffer, so a path costs a few stdio calls, not one per byte.
  char shown[256];
  std::size_t used = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    shown[used++] = IsControlByte(static_cast<unsigned char>(*at)) ? '?' : *at;
    if (used == sizeof shown) {
      std::fwrite(shown, 1, used, stream);
      used = 0;
    }
  }
  std::fwrite(shown, 1, used, stream);
}

}  // namespace

void PrintPathLine(const char* before, const char* path, const char* after) {
  std::fputs(before, stdout);
  PutShown(path, stdout);
  std::fputs(after, stdout);
  std::fputc('\n', stdout);
}

void PrintReason(const char* path, const std::string& reason) {
  // Standard output first: the two streams may be one terminal, and the
  // line this one explains must come before it.
  std::fflush(stdout);
  std::fputs("vornith: ", stderr);
  PutShown(path, stderr);
  std::fputs(": ", stderr);
  PutShown(reason.empty() ? "the system gave no reason" : reason.c_str(), stderr);
  std::fputc('\n', stderr);
}
