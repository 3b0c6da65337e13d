// The command line as the user typed it. The C runtime hands `main` its words
// converted to the ANSI code page with best fit: a character the page lacks
// becomes a look-alike ("Ł" an "L", a fullwidth reverse solidus a real '\') or
// a '?', so a path may name a place the user never named. The runtime's wide
// parse splits the same line by the same rules; each word is converted here
// without best fit and is exact only when it converts back to what was typed.
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace {

// The runtime's start-up record; only its layout matters here.
struct StartupInfo {
  int new_mode;
};

}  // namespace

// The C runtime's own split of the wide command line, the one a wide `main` gets.
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                      int expand_wildcards, StartupInfo* startup);

namespace {

// The code page the file calls take their names in, as a number.
UINT FileCodePage() { return AreFileApisANSI() ? GetACP() : GetOEMCP(); }

// `word` in `code_page`, never with a look-alike: a character the page lacks
// becomes the page's default character. False when one did, or the call failed.
bool Narrow(UINT code_page, const std::wstring& word, std::string* bytes) {
  // A UTF-8 code page holds every character and takes neither the no-best-fit
  // flag nor the report of a default character; a lone surrogate fails it.
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* report = utf8 ? nullptr : &used_default;
  const int length = static_cast<int>(word.size());
  const int size = WideCharToMultiByte(code_page, flags, word.data(), length, nullptr, 0,
                                       nullptr, report);
  if (size <= 0) return false;
  bytes->assign(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(code_page, flags, word.data(), length, &(*bytes)[0], size, nullptr,
                          report) != size) {
    return false;
  }
  return used_default == FALSE;
}

// True when `bytes` read back in `code_page` are `word`, character for character.
bool ReadsBackAs(UINT code_page, const std::string& bytes, const std::wstring& word) {
  const int length = static_cast<int>(bytes.size());
  const int size =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (size != static_cast<int>(word.size())) return false;
  std::wstring back(static_cast<std::size_t>(size), L'\0');
  return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, &back[0],
                             size) == size &&
         back == word;
}

ProgramArgument FromWide(const std::wstring& word) {
  ProgramArgument argument;
  if (word.empty()) return argument;
  const UINT code_page = FileCodePage();
  if (!Narrow(code_page, word, &argument.bytes) ||
      !ReadsBackAs(code_page, argument.bytes, word)) {
    argument.exact = false;
    argument.reason = "it holds a character that code page " + std::to_string(code_page) +
                      " cannot hold";
  } else if (word.find(L'"') != std::wstring::npos) {
    // No Windows name holds '"': one in a word is a quote the parser took as
    // a character, as in "D:\my mods\".
    argument.exact = false;
    argument.reason = "no name can hold '\"' (a backslash before a closing quote escapes it)";
  }
  if (!argument.exact && argument.bytes.empty()) {
    // Shown in a message only: '?' for whatever the page cannot show.
    const int length = static_cast<int>(word.size());
    const int size =
        WideCharToMultiByte(code_page, 0, word.data(), length, nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      argument.bytes.assign(static_cast<std::size_t>(size), '\0');
      WideCharToMultiByte(code_page, 0, word.data(), length, &argument.bytes[0], size, nullptr,
                          nullptr);
    }
  }
  return argument;
}

}  // namespace

std::vector<ProgramArgument> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo startup{0};
  std::vector<ProgramArgument> arguments;
  // The runtime expands no wildcards for this program, in either form.
  if (__wgetmainargs(&count, &words, &environment, 0, &startup) < 0 || words == nullptr) {
    // Without the wide words nothing says whether `argv` is what was typed.
    for (int i = 1; i < argc; ++i) {
      arguments.push_back(
          ProgramArgument{argv[i], false, "the command line cannot be read as it was typed"});
    }
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(FromWide(words[i]));
  return arguments;
}
