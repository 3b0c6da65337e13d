// Win32 side of the test support: CreateProcessA with a pipe for standard
// output, temporary folders under GetTempPathA, attributes instead of modes.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace {

// Inheritable handles exist only between CreatePipe and CloseHandle of the
// write end; one spawn at a time keeps them out of every other child.
std::mutex spawn_mutex;

// Appends `word` so that the child's argument parser gives it back unchanged:
// backslashes count only in front of a quote, and the closing quote.
void AppendArgument(std::string* line, const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
    *line += word;
    return;
  }
  *line += '"';
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line->append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    *line += c;
  }
  line->append(2 * backslashes, '\\');
  *line += '"';
}

HANDLE AsHandle(long long value) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value)); }

long long AsNumber(HANDLE handle) {
  return static_cast<long long>(reinterpret_cast<INT_PTR>(handle));
}

std::wstring ToWide(const std::string& text, UINT code_page) {
  std::wstring wide(text.size() + 1, L'\0');
  const int length = MultiByteToWideChar(code_page, 0, text.c_str(), -1, &wide[0],
                                         static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  return wide;
}

// Starts the command line `line` exactly as given, as a shell passes on what
// was typed.
Started SpawnLine(std::wstring line, const std::string& folder) {
  std::lock_guard<std::mutex> hold(spawn_mutex);
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    std::fprintf(stderr, "test support: no pipe, error %lu\n",
                 static_cast<unsigned long>(GetLastError()));
    return Started{};
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // Nothing to read.
  HANDLE empty = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  // Standard error goes to a file that goes away when closed rather than a
  // pipe: however much the program writes there, it never waits for the test.
  HANDLE error = INVALID_HANDLE_VALUE;
  char temp_folder[MAX_PATH];
  char temp_name[MAX_PATH];
  if (GetTempPathA(MAX_PATH, temp_folder) != 0 &&
      GetTempFileNameA(temp_folder, "err", 0, temp_name) != 0) {
    error = CreateFileA(temp_name, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                        nullptr);
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = empty;
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = error != INVALID_HANDLE_VALUE ? error : empty;
  // The child inherits these three handles and no other: a file another
  // thread of the test has open at that moment (msvcrt opens every file
  // inheritable) would otherwise stay open in the child, and a delete of it
  // would stay pending until the child ended.
  std::vector<HANDLE> handles = {write_end};
  if (empty != INVALID_HANDLE_VALUE) handles.push_back(empty);
  if (error != INVALID_HANDLE_VALUE) handles.push_back(error);
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list(list_size);
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  bool listed = InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &list_size) != 0;
  if (listed && UpdateProcThreadAttribute(startup.lpAttributeList, 0,
                                          PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                          handles.size() * sizeof(HANDLE), nullptr, nullptr) == 0) {
    const DWORD refused = GetLastError();
    DeleteProcThreadAttributeList(startup.lpAttributeList);
    SetLastError(refused);
    listed = false;
  }
  if (!listed) {
    std::fprintf(stderr, "test support: no handle list, error %lu\n",
                 static_cast<unsigned long>(GetLastError()));
    startup.lpAttributeList = nullptr;
  }
  PROCESS_INFORMATION process{};
  // A group of its own: a console event it sends its group reaches it alone.
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const std::wstring directory = ToWide(folder, CP_ACP);
  // A start that fails is tried again a few times, and each failure is named
  // with its error: a test that fails for it says why.
  BOOL made = FALSE;
  for (int attempt = 0; attempt < 5 && !made; ++attempt) {
    if (attempt > 0) Sleep(200);
    made = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, flags, nullptr,
                          folder.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                          &process);
    if (!made) {
      std::fprintf(stderr, "test support: start %d of the program failed, error %lu\n",
                   attempt + 1, static_cast<unsigned long>(GetLastError()));
    }
  }
  if (listed) DeleteProcThreadAttributeList(startup.lpAttributeList);
  // Only the child may keep the write end: its exit must end the pipe.
  CloseHandle(write_end);
  if (empty != INVALID_HANDLE_VALUE) CloseHandle(empty);
  if (!made) {
    CloseHandle(read_end);
    if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
    return Started{};
  }
  CloseHandle(process.hThread);
  return Started{AsNumber(process.hProcess), AsNumber(read_end),
                 error != INVALID_HANDLE_VALUE ? AsNumber(error) : -1};
}

// What the program wrote to standard error, passed on to the test's own.
std::string ReadErrors(long long handle) {
  if (handle == -1) return "";
  HANDLE file = AsHandle(handle);
  std::string errors;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) errors.append(buffer, got);
  CloseHandle(file);
  std::fwrite(errors.data(), 1, errors.size(), stderr);
  return errors;
}

Started Spawn(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& folder) {
  // The program's own word is never unescaped by the parser: it is only quoted.
  std::string line = "\"" + program + "\"";
  for (const std::string& word : arguments) {
    line += ' ';
    AppendArgument(&line, word);
  }
  return SpawnLine(ToWide(line, CP_ACP), folder);
}

std::string Drain(HANDLE read_end) {
  std::string output;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    output.append(buffer, got);
  }
  CloseHandle(read_end);
  return output;
}

// True when `path` lies in `folder` (ending in '\'); names differ in case only.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
  if (path.size() < folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(path[i])) !=
        std::tolower(static_cast<unsigned char>(folder[i]))) {
      return false;
    }
  }
  return true;
}

// Removes everything inside `folder` (ending in '\'), then the folder itself.
// A link is removed as a link: what it points to is never entered.
void RemoveInside(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + name;
      const DWORD attributes = found.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileA(path.c_str());
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveDirectoryA(path.c_str());
      } else {
        RemoveInside(path + "\\");
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  const std::string self = folder.substr(0, folder.size() - 1);
  SetFileAttributesA(self.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(self.c_str());
}

// Whether a write open of a read-only file is refused here, found by trying.
bool ReadOnlyRefusesWrites() {
  const std::string folder = NewTempFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "probe";
  bool refused = false;
  HANDLE made = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (made != INVALID_HANDLE_VALUE) {
    CloseHandle(made);
    if (SetReadOnly(path, true)) {
      HANDLE again =
          CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      refused = again == INVALID_HANDLE_VALUE;
      if (!refused) CloseHandle(again);
    }
  }
  RemoveTree(folder);
  return refused;
}

// Under Wine, runs the shell `command` on the host side with the host names of
// `first` and `second` as $1 and $2; true when it exited 0. False elsewhere.
bool RunOnHost(const char* command, const std::string& first, const std::string& second) {
  using ToUnix = char*(CDECL*)(const WCHAR*);
  using ToDos = WCHAR*(CDECL*)(const char*);
  using Generic = void (*)();
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return false;
  const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<Generic>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  const auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<Generic>(GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (to_unix == nullptr || to_dos == nullptr) return false;
  const auto unix_name = [&](const std::string& path) {
    std::wstring wide(path.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0],
                                           static_cast<int>(wide.size()));
    char* converted = length > 0 ? to_unix(wide.c_str()) : nullptr;
    std::string name = converted != nullptr ? converted : "";
    if (converted != nullptr) HeapFree(GetProcessHeap(), 0, converted);
    return name;
  };
  const std::string unix_target = unix_name(first);
  const std::string unix_link = unix_name(second);
  WCHAR* program = to_dos("/bin/sh");
  if (unix_target.empty() || unix_link.empty() || program == nullptr) {
    if (program != nullptr) HeapFree(GetProcessHeap(), 0, program);
    return false;
  }
  // Wine neither waits for a host program nor reports its status: the shell
  // writes the status to a file beside the link, looked for until it is there.
  std::string line = "/bin/sh -c ";
  AppendArgument(&line, std::string(command) + "; echo $? > \"$2.status\"");
  line += " sh ";
  AppendArgument(&line, unix_target);
  line += ' ';
  AppendArgument(&line, unix_link);
  std::wstring wide_line(line.begin(), line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program, &wide_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  HeapFree(GetProcessHeap(), 0, program);
  if (!started) return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const std::string status_path = second + ".status";
  for (int wait = 0; wait < 1000; ++wait) {
    HANDLE status = CreateFileA(status_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (status != INVALID_HANDLE_VALUE) {
      char text[8] = {};
      DWORD got = 0;
      ReadFile(status, text, sizeof text - 1, &got, nullptr);
      CloseHandle(status);
      // Written but not yet ended by the shell's newline: look again.
      if (got == 0 || text[got - 1] != '\n') {
        Sleep(10);
        continue;
      }
      DeleteFileA(status_path.c_str());
      return text[0] == '0' && text[1] == '\n';
    }
    Sleep(10);
  }
  return false;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const RunOptions&) {
  // Neither option changes the run: the read-only attribute is the only permission
  // (CanRunUnprivileged says whether it binds), and there is no size limit.
  return WaitProgram(Spawn(program, arguments, folder));
}

Started StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const RunOptions&) {
  // As for RunProgram, no option changes the run.
  return Spawn(program, arguments, folder);
}

RunResult RunCommandLine(const std::string& program, const std::string& words,
                         const std::string& folder) {
  return WaitProgram(SpawnLine(ToWide("\"" + program + "\" ", CP_ACP) + ToWide(words, CP_UTF8),
                               folder));
}

// The killed program's status is 1: nothing in it ran to set another.
void KillProgram(const Started& started) {
  if (started.id != -1) TerminateProcess(AsHandle(started.id), 1);
}

bool ProgramEnded(const Started& started) {
  return started.id == -1 || WaitForSingleObject(AsHandle(started.id), 0) == WAIT_OBJECT_0;
}

RunResult WaitProgram(const Started& started) {
  RunResult result;
  if (started.id == -1) return result;
  result.output = Drain(AsHandle(started.output));
  HANDLE process = AsHandle(started.id);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code)) result.status = static_cast<int>(code);
  CloseHandle(process);
  result.errors = ReadErrors(started.errors);
  return result;
}

std::string ToolPath() {
  // The suite can be pointed at an installed program instead.
  const char* tool = std::getenv("VORNITH_TOOL");
  if (tool != nullptr && *tool != '\0') return tool;
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self) return "vornith.exe";
  std::string path(self, length);
  return path.substr(0, path.find_last_of("\\/") + 1) + "vornith.exe";
}

std::string NewTempFolder() {
  char base[MAX_PATH];
  DWORD length = GetTempPathA(sizeof base, base);
  if (length == 0 || length >= sizeof base) return "";
  std::string head(base, length);
  if (head.back() != '\\') head += '\\';
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string folder = head + "vornith-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(GetTickCount()) + "-" + std::to_string(counter++);
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return "";
    }
    // The long form, so paths the tool prints match the ones the test built.
    char long_form[MAX_PATH];
    DWORD long_length = GetLongPathNameA(folder.c_str(), long_form, sizeof long_form);
    if (long_length > 0 && long_length < sizeof long_form) folder.assign(long_form, long_length);
    return folder + "\\";
  }
  return "";
}

// Windows offers no atomic exchange of two names.
bool StartExchanging(const std::string&, const std::string&) { return false; }
long StopExchanging() { return 0; }
long ExchangesSoFar() { return 0; }

bool EnterFolder(const std::string& path) { return SetCurrentDirectoryA(path.c_str()) != 0; }

void RemoveTree(const std::string& folder) {
  if (folder.size() < 8) return;
  const std::string inside =
      folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\";
  // A folder that is some process's current folder cannot be removed: step out of it.
  char current[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  if (length > 0 && length < sizeof current) {
    const std::string here = std::string(current, length) + "\\";
    if (StartsWithFolder(here, inside)) SetCurrentDirectoryA((inside + "..").c_str());
  }
  RemoveInside(inside);
}

int ExitCodeOf(int main_result) { return main_result; }

const char* ConsoleNewline() { return "\r\n"; }

bool SetReadOnly(const std::string& path, bool read_only) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (read_only) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
  }
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesA(path.c_str(), attributes) != 0;
}

bool CanRunUnprivileged() {
  static const bool refused = ReadOnlyRefusesWrites();
  return refused;
}

bool SupportsFileSizeLimit() { return false; }

namespace {

// Views mapped by MapViewStoppingCuts, each with its mapping.
std::vector<std::pair<HANDLE, void*>> mapped_views;

}  // namespace

bool MapViewStoppingCuts(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Only the view holds the file from here on: no handle of it stays open, so
  // no share mode keeps another opener out.
  CloseHandle(file);
  if (mapping == nullptr) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  mapped_views.emplace_back(mapping, view);
  return true;
}

void ReleaseMappedViews() {
  for (const auto& [mapping, view] : mapped_views) {
    UnmapViewOfFile(view);
    CloseHandle(mapping);
  }
  mapped_views.clear();
}

bool MakeSymlink(const std::string& target, const std::string& link, bool folder) {
  // The unprivileged flag lets a developer-mode account make links; systems that
  // predate it reject it, so the plain call is tried next.
  constexpr DWORD UNPRIVILEGED_FLAG = 0x2;
  const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (CreateSymbolicLinkA(link.c_str(), target.c_str(), kind | UNPRIVILEGED_FLAG) ||
      CreateSymbolicLinkA(link.c_str(), target.c_str(), kind)) {
    // Some systems report success without making anything: only a real link counts.
    DWORD attributes = GetFileAttributesA(link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return true;
    }
  }
  // Wine's own call makes none: a link made on the host side is what it shows as one.
  return RunOnHost("ln -s -- \"$1\" \"$2\"", target, link);
}

bool MakeFifo(const std::string& path) { return RunOnHost("mkfifo -- \"$2\"", path, path); }

bool RemoveEmptyFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

bool MakeFolderAt(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool PathExists(const std::string& path) {
  // The attributes of a link are its own: nothing is followed.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool AnythingAt(const std::string& path) {
  if (PathExists(path)) return true;
  // Not under Wine, RunOnHost makes nothing and says false: nothing is there.
  return RunOnHost("test -e \"$2\" || test -L \"$2\"", path, path);
}

bool MakeHardLink(const std::string& target, const std::string& link) {
  return CreateHardLinkA(link.c_str(), target.c_str(), nullptr) != 0;
}

bool OnWindows() { return true; }

const char* Separator() { return "\\"; }

bool ReplaceFolderWithLink(const std::string& folder, bool keep, const std::string& target) {
  const bool moved = keep ? MoveFileA(folder.c_str(), (folder + ".moved").c_str()) != 0
                          : RemoveDirectoryA(folder.c_str()) != 0;
  if (moved) return MakeSymlink(target, folder, true);
  // Refused while a run holds the folder; a Linux process under Wine is not.
  return RunOnHost(keep ? "mv -- \"$2\" \"$2.moved\" && ln -s -- \"$1\" \"$2\""
                        : "rm -rf -- \"$2\" && ln -s -- \"$1\" \"$2\"",
                   target, folder);
}

namespace {

HANDLE unshared_folder = INVALID_HANDLE_VALUE;

}  // namespace

bool HoldFolderUnshared(const std::string& path) {
  ReleaseUnsharedFolder();
  unshared_folder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return unshared_folder != INVALID_HANDLE_VALUE;
}

void ReleaseUnsharedFolder() {
  if (unshared_folder != INVALID_HANDLE_VALUE) CloseHandle(unshared_folder);
  unshared_folder = INVALID_HANDLE_VALUE;
}

bool CanInterruptSelf() {
  // Console events need a console; one made now resets the process's handlers,
  // so this comes before any is added.
  DWORD processes[1];
  return GetConsoleProcessList(processes, 1) != 0 || AllocConsole() != 0;
}

bool SendSelfInterrupt() {
  // Ctrl-Break, which no inherited setting ignores, to this process's group
  // (started as one of its own by StartProgram).
  return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetCurrentProcessId()) != 0;
}

int InterruptedStatus() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

std::string TestProgramPath() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  return length == 0 || length >= sizeof self ? "" : std::string(self, length);
}

bool MountOverlay(const std::string&, const std::string&, const std::string&, const std::string&,
                  std::string* why) {
  *why = "Windows has no overlay file system";
  return false;
}

bool UnmountOverlay(const std::string&) { return false; }
