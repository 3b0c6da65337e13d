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

// Appends `text` of `length` bytes at `*used`, keeping room for the NUL.
bool Append(char* out, std::size_t* used, const char* text, std::size_t length) {
  if (*used + length + 1 > PATH_BYTES) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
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

const char* LevelEnd(const char* p) {
  while (*p != '\0' && !IsPathSeparator(*p)) {
    p += IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
  }
  return p;
}

// As the POSIX layer does, and for one more reason: a relative native open
// would take "." and ".." as names.
bool Normalise(const char* path, char* out) {
  std::size_t used = 0;
  const std::size_t root = RootLength(path);
  if (!Append(out, &used, path, root)) return false;
  const std::size_t base = used;
  const char* p = path + root;
  bool trailing = false;
  while (*p != '\0') {
    while (IsPathSeparator(*p)) ++p;
    if (*p == '\0') break;
    const char* end = LevelEnd(p);
    const std::size_t length = static_cast<std::size_t>(end - p);
    trailing = *end != '\0';
    if (length == 1 && p[0] == '.') {
      // the level names the folder it stands in
    } else if (length == 2 && p[0] == '.' && p[1] == '.') {
      // Back to the separator in front of the last level; a lead byte's trail
      // may look like one, so the levels are found again from the start.
      std::size_t cut = base;
      for (const char* q = out + base; *q != '\0';) {
        if (*q == '\\') cut = static_cast<std::size_t>(q - out);
        q += IsLeadByte(static_cast<unsigned char>(*q)) && q[1] != '\0' ? 2 : 1;
      }
      used = cut;
      out[used] = '\0';
    } else if (!Append(out, &used, "\\", 1) || !Append(out, &used, p, length)) {
      return false;
    }
    p = end;
  }
  if ((trailing || used == base) && !Append(out, &used, "\\", 1)) return false;
  return true;
}

}  // namespace win32
