// The operating-system layer: the only calls the tool makes to the OS.
// One implementation per platform is linked in; tests link an in-memory fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Longest path the tool handles, terminating NUL included.
constexpr std::size_t PATH_BYTES = 260;

/// An open file: a descriptor or a handle, opaque to the core.
struct FileRef {
  std::intptr_t value = -1;
};

inline bool IsOpen(FileRef file) { return file.value != -1; }

/// A folder held open by the layer: the folder of a run's entry files, which
/// are opened below it without ever looking up its path again.
struct FolderRef {
  std::intptr_t value = -1;
};

inline bool IsOpen(FolderRef folder) { return folder.value != -1; }

/// How a file is opened; each mode also says whom else it lets in, and how
/// the layer moves its bytes.
enum OpenMode {
  /// read an existing file; others may read, nobody may write. Small reads
  /// are served from a block the layer reads ahead (POSIX), since no writer
  /// can change the file meanwhile.
  OPEN_SHARED_READ,
  /// read and write an existing file; nobody else may open it. What is
  /// appended is handed to the disk in the background as it piles up (POSIX),
  /// so the flush before the directory write has little left to do.
  OPEN_EXCLUSIVE_UPDATE,
  /// write a file, whether it is there or not: a missing one is created, an
  /// existing one is opened and written over in place, and cut by EndFile;
  /// nobody else may open it
  OPEN_EXCLUSIVE_WRITE,
};

/// What OpenIn found at a name.
enum OpenResult {
  OPEN_DONE,      ///< opened
  OPEN_MISSING,   ///< no file of that name (or a level on the way is missing, or
                  ///< the folder can no longer be searched: see FolderRemoved)
  OPEN_HELD,      ///< another program holds it in a way the mode cannot share
  OPEN_REFUSED,   ///< something is there that must not be used this way: a link,
                  ///< a folder, a device, a read-only file for writing, a second
                  ///< hard link for writing, or a check that failed
  OPEN_BAD_NAME,  ///< the platform can give no file this name
};

/// Where a move counts from.
enum MoveMethod { MOVE_BEGIN = 0, MOVE_CURRENT = 1, MOVE_END = 2 };

/// One word of the command line, in the bytes the file calls take.
struct ProgramArgument {
  std::string bytes;
  /// False when `bytes` is not exactly what the user typed: a character with no
  /// form in the file calls' code page (shown as '?'), or one no path can hold.
  bool exact = true;
  /// Why not, when not exact, for a person to read.
  std::string reason;
};

/// The words of the command line after the program's own name. POSIX takes
/// `argv` as it stands; Windows reads the command line as the user typed it,
/// in UTF-16, rather than `argv`, whose characters the C runtime has already
/// replaced with look-alikes where the code page lacks them.
std::vector<ProgramArgument> ProgramArguments(int argc, char** argv);

/// The separator the tool writes between levels.
char FolderSeparator();

/// True for every byte that separates levels when a path is split.
bool IsPathSeparator(char c);

/// True when `byte` starts a double-byte character of the ANSI code page, the
/// one the file calls take names in (on POSIX never: names are plain bytes).
bool IsLeadByte(unsigned char byte);

// The one way a path is split into levels, for the core, both layers and the
// fake alike: built on the two calls above, so a double-byte character's trail
// byte is never taken for a separator, even where it has the value of one.

/// The character behind the one that starts at `p`: a lead byte takes the byte
/// after it along, whatever its value, unless that is the NUL.
inline const char* NextCharacter(const char* p) {
  return p + (IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1);
}

/// The end of the level that starts at `p`: its first separator, or its NUL.
inline const char* LevelEnd(const char* p) {
  while (*p != '\0' && !IsPathSeparator(*p)) p = NextCharacter(p);
  return p;
}

/// Where the last level of `path` starts: behind its last separator, or at
/// `path`. Empty (its NUL) when the path ends in a separator.
inline const char* LastLevel(const char* path) {
  const char* last = path;
  for (const char* end = LevelEnd(path); *end != '\0'; end = LevelEnd(last)) last = end + 1;
  return last;
}

/// Length of the head of an absolute path that names no creatable folder:
/// a drive ("C:") or a network share ("\\server\share"); 0 on POSIX.
std::size_t RootLength(const char* path);

// The calls that take a path, a name or a read can say why they failed: in
// `*reason`, when not null, the OS's own words (or the layer's, where it
// refused on a rule of its own), for a person to read. The core prints it on
// standard error and never branches on it.

/// Absolute form of `argument` (the current folder for ""), in at most
/// `capacity` bytes with its NUL; "." and ".." levels may be left for the
/// caller to resolve. False when the platform refuses it or it does not fit.
bool FullPath(const char* argument, char* out, std::size_t capacity,
              std::string* reason = nullptr);

/// Opens a file by its absolute path, the archive's. False when the OS
/// refuses, including when another opener holds it in a way the mode cannot share.
bool OpenPath(const char* path, OpenMode mode, FileRef* file, std::string* reason = nullptr);

/// Opens the folder at the absolute `path` and holds it until CloseFolder.
/// The path is the user's own: links on it are followed.
bool OpenFolder(const char* path, FolderRef* folder, std::string* reason = nullptr);

void CloseFolder(FolderRef folder);

/// True when the held folder has been removed from the disk since it was opened,
/// or can no longer be searched: either way no file below it can be reached.
bool FolderRemoved(FolderRef folder);

/// Creates the folder at the absolute `path`; true when made.
bool MakeFolderByPath(const char* path);

/// Opens `name` below `folder`: levels joined by FolderSeparator(), none
/// empty, "." or "..". Each level is entered from the one above it and never
/// through a link, the last one included; only a plain file is opened.
OpenResult OpenIn(FolderRef folder, const char* name, OpenMode mode, FileRef* file,
                  std::string* reason = nullptr);

/// Holds the folder `name` (one level) inside `parent`, making it first where
/// it is missing; it is entered as OpenIn enters levels, never through a link.
/// True when held, in `*level`, which the caller lets go with CloseFolder.
bool MakeLevel(FolderRef parent, const char* name, FolderRef* level,
               std::string* reason = nullptr);

/// Moves the file position; the new position from the start, or -1 on failure.
std::int64_t Seek(FileRef file, std::int64_t distance, MoveMethod method);

/// Reads up to `count` bytes at the position; the number read (0 on failure).
/// Fewer than `count` when the file ends first or the read fails: `*reason` says which.
std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count,
                        std::string* reason = nullptr);

/// Writes `count` bytes at the position; the number written (0 on failure).
std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count);

/// Writes at the position in one call to the OS, as many of `count` bytes as
/// that call takes (Linux takes at most 0x7ffff000): the number written, 0 on
/// failure. Fewer than asked is no failure; the caller writes the rest.
std::uint32_t WriteSome(FileRef file, const void* buffer, std::uint32_t count);

/// Copies `count` bytes from the position of `source` to that of `destination`
/// inside the OS, without passing them through the process. True when all were
/// copied, both positions then advanced by `count`. False when the OS cannot or
/// did not finish: both positions stay as they were, the destination may hold
/// some of the bytes past its position, and the caller copies them another way.
bool CopyInKernel(FileRef source, FileRef destination, std::uint32_t count);

/// Cuts the file at its position: a file written over in place loses the old
/// bytes behind the new ones.
bool EndFile(FileRef file);

/// The file's whole length in bytes.
bool FileLength(FileRef file, std::uint64_t* length);

/// Pushes what was written to stable storage.
bool FlushFile(FileRef file);

/// Closes the file; false when the OS reports an error, which for a file
/// written may be a write that did not reach it.
bool CloseFile(FileRef file);

/// Holds off what ends a run from outside and can be held off, until
/// LetEndingSignalsIn: every signal whose default action ends the process but
/// the faults a program raises on itself (on Windows the console's control
/// events). One that arrives meanwhile waits.
void HoldOffEndingSignals();

/// Ends the hold: one that arrived meanwhile now ends the process as it would
/// have then, with no buffered output written out (the caller flushes first).
/// Without a hold, nothing happens.
void LetEndingSignalsIn();
