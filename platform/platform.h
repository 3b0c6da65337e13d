// The operating-system layer: the only calls the tool makes to the OS.
// One implementation per platform is linked in; tests link an in-memory fake.
#pragma once

#include <cstddef>
#include <cstdint>

/// Longest path the tool handles, terminating NUL included.
constexpr std::size_t PATH_BYTES = 260;

/// An open file: a descriptor or a handle, opaque to the core.
struct FileRef {
  std::intptr_t value = -1;
};

inline bool IsOpen(FileRef file) { return file.value != -1; }

/// How a file is opened; each mode also says whom else it lets in.
enum OpenMode {
  OPEN_SHARED_READ,       ///< read an existing file; others may read, nobody may write
  OPEN_EXCLUSIVE_UPDATE,  ///< read and write an existing file; nobody else may open it
  /// write a file: a new one is created, an existing one is written over in
  /// place and cut by EndFile; nobody else may open it
  OPEN_EXCLUSIVE_CREATE,
};

/// Where a move counts from.
enum MoveMethod { MOVE_BEGIN = 0, MOVE_CURRENT = 1, MOVE_END = 2 };

/// The separator that ends a folder level in the folder walk.
char FolderSeparator();

/// True for every byte that separates levels when a path is split.
bool IsPathSeparator(char c);

/// True when `byte` starts a double-byte character of the console's code page.
bool IsLeadByte(unsigned char byte);

/// Length of the head of an absolute path that names no creatable folder:
/// a drive ("C:") or a network share ("\\server\share"); 0 on POSIX.
std::size_t RootLength(const char* path);

/// Absolute form of `argument` (the current folder for ""), in at most
/// `capacity` bytes with its NUL. False when the platform refuses it or it does not fit.
bool FullPath(const char* argument, char* out, std::size_t capacity);

/// Opens a file by its absolute path. False when the OS refuses, including
/// when another opener holds it in a way the mode cannot share.
bool OpenPath(const char* path, OpenMode mode, FileRef* file);

/// As OpenPath, for a path whose first `trusted` bytes name the folder the user
/// chose: refuses when a level below it or the file itself is a link, or when the
/// name would reach anything but a plain file inside that folder.
bool OpenConfined(const char* path, std::size_t trusted, OpenMode mode, FileRef* file);

/// Moves the file position; the new position from the start, or -1 on failure.
std::int64_t SetPosition(FileRef file, std::int64_t distance, MoveMethod method);

/// Reads up to `count` bytes at the position; the number read (0 on failure).
std::uint32_t ReadBytes(FileRef file, void* buffer, std::uint32_t count);

/// Writes `count` bytes at the position; the number written (0 on failure).
std::uint32_t WriteBytes(FileRef file, const void* buffer, std::uint32_t count);

/// As WriteBytes, but in exactly one call to the OS, never in pieces.
std::uint32_t WriteOnce(FileRef file, const void* buffer, std::uint32_t count);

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

void CloseFile(FileRef file);

/// Makes `path` the layer's current folder, the one MakeFolder creates in; the
/// process's own current folder is neither used nor changed. The folder named by
/// the first `trusted` bytes is opened once per run and never looked up by its
/// path again; levels after it are entered from their parent's handle and must be
/// real folders, never links, so a walk cannot be led out of the chosen folder.
bool ChangeFolder(const char* path, std::size_t trusted);

/// Creates a folder by its bare name inside the layer's current folder.
bool MakeFolder(const char* name);
