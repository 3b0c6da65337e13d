// The benchmark's archives, described for the fixture builder: many stored files
// of one size, and a hostile directory whose every entry's name runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"

constexpr std::size_t KIB = 1024;
constexpr std::size_t MIB = 1024 * KIB;

/// A deterministic filler that no file system could shortcut.
std::string Bytes(std::size_t size, std::uint64_t seed);

/// `count` stored files of `size` bytes, one entry each, under sixteen shared names.
ArchiveBuilder StoredFiles(std::size_t count, std::size_t size);
/// dir_size of a `count`-entry StoredFiles archive.
std::uint32_t DirSize(std::size_t count);
/// Where the data of entry `index` begins in a StoredFiles archive.
std::uint64_t DataOffset(std::size_t count, std::size_t size, std::size_t index);
/// The file vornith names for entry `index` of a StoredFiles archive, below `folder`.
std::string EntryFile(const std::string& folder, std::size_t index);
/// The entry files of a `count`-entry archive in the order vornith handles them.
std::vector<std::string> EntryFiles(const std::string& folder, std::size_t count);

/// dir_size of the hostile archive.
constexpr std::uint32_t HOSTILE_DIR_BYTES = 1 * MIB;

/// The hostile archive: a directory of HOSTILE_DIR_BYTES whose every entry names
/// an extension that runs on nearly to the directory's end.
ArchiveBuilder HostileArchive();
/// Its number of entries, worked out without building it.
std::size_t HostileCount();
/// True when `bytes`, a built HostileArchive, holds no NUL from its extension
/// table to the directory's last four bytes, as the case needs.
bool RunsOnToTheEnd(const std::string& bytes);
