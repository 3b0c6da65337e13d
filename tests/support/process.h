// Test support that needs the OS: running the program as a process, temporary
// folders, and the differences a test must know about. Linked only into tests.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
  bool unprivileged = false;       ///< run without the rights to override file permissions
  long long file_size_limit = -1;  ///< largest file the run may write (where supported)
};

struct RunResult {
  int status = -1;     ///< the exit status as the platform reports it
  std::string output;  ///< standard output, exactly as written
  std::string errors;  ///< standard error, also passed on to the test's own
};

/// Runs `program` with `arguments` in `folder` and waits for it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const RunOptions& options = {});

/// Runs `program` in `folder` with `words` (UTF-8) as the rest of its command
/// line, exactly as typed at a Windows prompt: quotes and backslashes are the
/// child's to read. Windows only.
RunResult RunCommandLine(const std::string& program, const std::string& words,
                         const std::string& folder);

/// A program started in the background.
struct Started {
  long long id = -1;
  long long output = -1;  ///< read end of its standard output
  long long errors = -1;  ///< a nameless file its standard error goes to
};
Started StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const RunOptions& options = {});
/// Kills a started program at once, without letting it clean up.
void KillProgram(const Started& started);
RunResult WaitProgram(const Started& started);
/// True once a started program has ended (or never started); it is still
/// WaitProgram's to collect. Every wait for a started program's progress ends
/// when this turns true.
bool ProgramEnded(const Started& started);

/// The tool's binary, beside the running test binary.
std::string ToolPath();

/// POSIX: a copy of `file` (a program or a library) in a folder where it can
/// run whoever runs it: others may enter it, it is not mounted noexec, and its
/// path holds no space. "" when there is no such folder, with `why` saying so.
std::string RunnableCopy(const std::string& file, std::string* why);

/// A new empty folder, its absolute path ending in a separator.
std::string NewTempFolder();

/// Makes `path` the process's current folder.
bool EnterFolder(const std::string& path);

/// Removes a folder tree made by NewTempFolder.
void RemoveTree(const std::string& folder);

/// The status an exit with `main_result` shows as (-1 is 255 on POSIX).
int ExitCodeOf(int main_result);

/// The line end of the program's console output.
const char* ConsoleNewline();

/// Makes `path` read-only (or writable again).
bool SetReadOnly(const std::string& path, bool read_only);

/// True when a RunOptions::unprivileged run is really refused what permissions
/// forbid; false where no such run can be had (then such tests skip, saying so).
bool CanRunUnprivileged();

/// True when RunOptions::file_size_limit works on this platform.
bool SupportsFileSizeLimit();

/// Keeps a view of the file `path` mapped into this process, as a program
/// reading it through memory would, until ReleaseMappedViews(). Windows then
/// refuses to cut the file shorter; false where a view stops no cut (POSIX),
/// and nothing is mapped.
bool MapViewStoppingCuts(const std::string& path);
void ReleaseMappedViews();

/// Makes a symbolic link at `link` pointing to `target`; false where unsupported.
bool MakeSymlink(const std::string& target, const std::string& link, bool folder);

/// Makes one folder; true when made.
bool MakeFolderAt(const std::string& path);

/// True when a file or folder stands at `path` (a link is not followed).
bool PathExists(const std::string& path);

/// True when anything at all stands at `path`, a dangling link or a FIFO
/// included. Under Wine, whose own view hides those, it looks on the host side.
bool AnythingAt(const std::string& path);

/// Makes a FIFO at `path` (under Wine, on the host side); false where unsupported.
bool MakeFifo(const std::string& path);

/// Removes an empty folder, also one the caller holds open where the OS allows it.
bool RemoveEmptyFolder(const std::string& path);

/// Makes a hard link at `link` to the file `target`; false where unsupported.
bool MakeHardLink(const std::string& target, const std::string& link);

/// Exchanges the names `a` and `b` (folders, files or links) over and over in
/// the background, as an attacker racing a run would; false where the OS offers
/// no atomic exchange. StopExchanging ends it with both names back as they were
/// and returns how many exchanges were made.
bool StartExchanging(const std::string& a, const std::string& b);
long StopExchanging();
/// How many exchanges the running exchanger has made so far (0 when none runs).
long ExchangesSoFar();

/// Takes the folder `folder` away while a run may hold it, as another program
/// could: renamed to `folder` + ".moved" when `keep` (else removed with all it
/// holds), and a link to the folder `target` put in its place. Under Wine it is
/// done on the host side, where Windows' share modes do not reach. False when
/// the OS refuses, as Windows does for a folder a run holds.
bool ReplaceFolderWithLink(const std::string& folder, bool keep, const std::string& target);

/// Holds the folder `path` open with no sharing at all, as another Windows
/// program may, until ReleaseUnsharedFolder(); false where there is no such
/// hold (POSIX).
bool HoldFolderUnshared(const std::string& path);
void ReleaseUnsharedFolder();

/// Readies this process to be sent an interrupt (on Windows it needs a console:
/// one is made when it has none); call it before anything handles one.
bool CanInterruptSelf();

/// Sends this process what a user's Ctrl-C sends it: SIGINT on POSIX; on
/// Windows the console's Ctrl-Break event, to its own process group (one
/// started by StartProgram has one). False when it cannot be sent here.
bool SendSelfInterrupt();

/// The exit status of a process that signal or event ended the default way.
int InterruptedStatus();

/// The running test binary.
std::string TestProgramPath();

/// True on Windows, whose file system reserves device names, streams and
/// names ending in a dot or a space.
bool OnWindows();

/// The platform's folder separator as a string.
const char* Separator();

/// Mounts an overlay at the folder `target` whose one lower layer is the folder
/// `lower`, with `upper` and `work` (empty folders) as its upper layer and
/// work folder, as a container's file system is; false, saying why, where
/// it cannot be mounted (not root, no overlay in the kernel; always on Windows).
bool MountOverlay(const std::string& lower, const std::string& upper, const std::string& work,
                  const std::string& target, std::string* why);
/// Unmounts what MountOverlay mounted.
bool UnmountOverlay(const std::string& target);
