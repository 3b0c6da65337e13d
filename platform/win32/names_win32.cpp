#include "platform/win32/names_win32.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>

namespace win32 {

namespace {

wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// Compares ignoring ASCII case; `name` is upper-case ASCII.
bool SameStem(const wchar_t* text, const char* name, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (UpperAscii(text[i]) != static_cast<wchar_t>(name[i])) return false;
  }
  return true;
}

// True when the text before the first '.', trailing spaces dropped, names a
// device: CON, PRN, AUX, NUL, or COM and LPT with a digit 1-9 or a superscript 1-3.
bool IsDeviceName(const Level& level) {
  std::size_t stem = 0;
  while (stem < level.length && level.text[stem] != L'.') ++stem;
  while (stem > 0 && level.text[stem - 1] == L' ') --stem;
  if (stem == 3) {
    for (const char* name : {"CON", "PRN", "AUX", "NUL"}) {
      if (SameStem(level.text, name, 3)) return true;
    }
  }
  if (stem == 4) {
    const wchar_t digit = level.text[3];
    const bool numbered = (digit >= L'1' && digit <= L'9') || digit == 0x00B9 ||
                          digit == 0x00B2 || digit == 0x00B3;
    if (numbered && (SameStem(level.text, "COM", 3) || SameStem(level.text, "LPT", 3))) {
      return true;
    }
  }
  return false;
}

// True for characters no Windows file name may hold; ':' would name a stream
// of another file.
bool IsForbidden(wchar_t c) {
  return c < 0x20 || c == L':' || c == L'<' || c == L'>' || c == L'"' || c == L'|' ||
         c == L'?' || c == L'*' || c == L'/' || c == L'\\';
}

}  // namespace

bool ToLevel(const char* bytes, std::size_t count, Level* level) {
  if (count == 0 || count >= PATH_BYTES) return false;
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes,
                                         static_cast<int>(count), level->text, PATH_BYTES - 1);
  if (length <= 0) return false;
  std::size_t kept = static_cast<std::size_t>(length);
  for (std::size_t i = 0; i < kept; ++i) {
    if (IsForbidden(level->text[i])) return false;
  }
  while (kept > 0 && (level->text[kept - 1] == L'.' || level->text[kept - 1] == L' ')) --kept;
  level->text[kept] = L'\0';
  level->length = static_cast<unsigned short>(kept);
  return kept > 0 && !IsDeviceName(*level);
}

}  // namespace win32
