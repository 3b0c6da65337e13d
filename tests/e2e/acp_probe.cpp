// Prints the ANSI code page the Windows program runs with, for tests that need
// a given one (under Wine it follows the host's locale).
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%u\n", GetACP());
  return 0;
}
