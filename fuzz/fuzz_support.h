// Shared ground of the fuzz targets: run state reset between inputs, checks that
// stop the fuzzer, and a reference walk written apart from the core's, so
// the core's answers can be compared with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"

/// Where the archive lies on the fake disk.
constexpr const char* FUZZ_ARC_PATH = "/a.arc";

/// Splits a fuzz_runs input: the archive comes first, each folder file after a separator.
constexpr const char* FILE_SEPARATOR = "@@@@";

/// Longest entry name that can be used as a path, without its NUL.
constexpr std::size_t LONGEST_USABLE_NAME = 259;

/// Aborts with `what` on standard error when `condition` fails; libFuzzer keeps the input.
void Check(bool condition, const char* what);

/// Sends the tool's console lines to /dev/null, so libFuzzer's own output stays readable.
void SilenceConsole();

/// Frees what the last run left (DirImage), puts back the one copy buffer,
/// empties the fake disk and clears the paths and handles.
void ResetRunState();

/// Puts `archive` on the fake disk and points arc_path and extract_dir at it and at `base`.
void UseArchive(const std::string& archive, const std::string& base);

/// An absolute folder path of exactly `length` bytes (at least 2), ending in '/'.
std::string FolderOfLength(std::size_t length);

/// `name` as the fake layer resolves it to a file key ("" when it cannot).
std::string ResolvedKey(const std::string& name);

/// Whether LoadDirectory should accept `archive`.
bool ModelLoads(const std::string& archive);

/// The archive's directory bytes (its first dir_size bytes); `archive` must load.
std::string ModelDirectory(const std::string& archive);

struct ModelEntry {
  std::uint32_t position;     ///< of the entry inside the directory
  std::string name;           ///< the entry file name formed against the base
  std::uint32_t data_offset;  ///< the entry's old block
};

/// The entries a walk of `directory` with `base` hands on, in order, with their names.
std::vector<ModelEntry> ModelWalk(const std::string& directory, const std::string& base);
