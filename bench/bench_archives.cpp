#include "bench/bench_archives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t STORED_NAMES = 16;
// Behind the header, the name table, the extension table ("" and DAT) and tables_tail.
constexpr std::uint32_t STORED_FIRST_ENTRY = 32 + 8 * STORED_NAMES + 4 * 2 + 4;

// The hostile directory: no byte from the extension table to the directory's last
// four holds a NUL (slots, tables_tail and every entry's fields alike), so each
// entry's name, formed whole, would be nearly as long as the directory. The four
// NUL bytes at its end are the one place such a name stops; without them no entry
// would be handed on at all. Every entry points at the same real 1 KiB block.
constexpr std::uint32_t HOSTILE_SLOTS = 0x180;        // names and extensions each
constexpr std::uint32_t HOSTILE_DATA_AT = 0x01010101;  // the lowest offset with no NUL byte

// Index values 0x0120 to 0x017E: both bytes non-NUL, the low one printable and
// never '/', so the names stay one line each in the log.
std::uint16_t HostileIndex(std::size_t i) {
  constexpr std::size_t SPAN = 0x7E - 0x20;  // 0x20..0x7E less '/'
  unsigned low = 0x20 + static_cast<unsigned>(i % SPAN);
  if (low >= '/') ++low;
  return static_cast<std::uint16_t>(0x0100 | low);
}

std::uint32_t HostileFirstEntryPos() { return 36 + 12 * HOSTILE_SLOTS; }

}  // namespace

std::string Bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t at = 0; at < size; at += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&bytes[at], &state, std::min<std::size_t>(8, size - at));
  }
  return bytes;
}

// The name table holds at most 65,535 names, so entries share a few base names
// and the entry's position keeps the files apart.
ArchiveBuilder StoredFiles(std::size_t count, std::size_t size) {
  ArchiveBuilder archive;
  for (std::size_t i = 0; i < STORED_NAMES; ++i) archive.names.push_back("FILE" + std::to_string(i));
  archive.exts = {"", "DAT"};
  // Offsets are laid out here rather than by AddEntry, whose lookup is linear per entry.
  for (std::size_t i = 0; i < count; ++i) {
    archive.AddBlock(Bytes(size, i + 1));
    archive.AddRawEntry(static_cast<std::uint16_t>(i % STORED_NAMES), 1,
                        static_cast<std::uint32_t>(DataOffset(count, size, i) - 32));
  }
  return archive;
}

std::uint32_t DirSize(std::size_t count) {
  return STORED_FIRST_ENTRY + static_cast<std::uint32_t>(8 * count);
}

// Behind the directory and a 32-byte block header, so not on a page boundary.
std::uint64_t DataOffset(std::size_t count, std::size_t size, std::size_t index) {
  return DirSize(count) + index * (32 + size) + 32;
}

std::string EntryFile(const std::string& folder, std::size_t index) {
  return folder + "/" +
         EntryFileName(static_cast<std::uint32_t>(STORED_FIRST_ENTRY + 8 * index),
                       "FILE" + std::to_string(index % STORED_NAMES), "DAT");
}

std::vector<std::string> EntryFiles(const std::string& folder, std::size_t count) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < count; ++i) files.push_back(EntryFile(folder, i));
  return files;
}

std::size_t HostileCount() { return (HOSTILE_DIR_BYTES - 4 - HostileFirstEntryPos()) / 8; }

ArchiveBuilder HostileArchive() {
  ArchiveBuilder archive;
  char slot[16];
  for (std::uint32_t i = 0; i < HOSTILE_SLOTS; ++i) {
    std::snprintf(slot, sizeof slot, "NAME%04X", i);
    archive.names.push_back(slot);
    std::snprintf(slot, sizeof slot, "X%03X", i);
    archive.exts.push_back(slot);
  }
  const std::size_t count = HostileCount();
  for (std::size_t i = 0; i < count; ++i) {
    archive.AddRawEntry(HostileIndex(i), HostileIndex(i * 7 + 3), HOSTILE_DATA_AT);
  }
  archive.dir_size = HostileFirstEntryPos() + static_cast<std::uint32_t>(8 * count) + 4;
  std::string block(32, '\0');
  block[0] = static_cast<char>(KIB & 0xFF);  // data_size and data_size_2: 1 KiB
  block[1] = static_cast<char>(KIB >> 8);
  block[4] = block[0];
  block[5] = block[1];
  archive.patches.emplace_back(HOSTILE_DATA_AT, block + Bytes(KIB, 99));
  return archive;
}

bool RunsOnToTheEnd(const std::string& bytes) {
  const std::size_t exts_at = 32 + 8 * HOSTILE_SLOTS;
  std::string dir_size;
  for (int shift = 0; shift < 32; shift += 8) dir_size += static_cast<char>(HOSTILE_DIR_BYTES >> shift);
  return bytes.compare(8, 4, dir_size) == 0 &&
         bytes.find('\0', exts_at) == HOSTILE_DIR_BYTES - 4;
}
