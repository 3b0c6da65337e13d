/*
 * Builds archive bytes from an ArchiveBuilder description and supplies small file helpers for
 * tests. Build lays out a 32-byte header, then the 8-byte name slots, the 4-byte extension slots,
 * a 4-byte tail, and one 8-byte entry per Entry. After the directory, each block follows as a
 * 32-byte header and its data. BlockOffset walks this same layout so that entries can point at
 * blocks. Optional counts, sizes and patches write whatever values a test chooses in place of the
 * computed ones.
 */
#include "tests/support/archive_builder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Little-endian: 0x1234 at `at` stores 0x34, then 0x12; `out` must already hold both bytes.
void PutU16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& out, std::size_t at, std::uint32_t value) {
  PutU16(out, at, value & 0xFFFF);
  PutU16(out, at + 2, value >> 16);
}

// Shorter strings gain zero bytes; longer ones are cut to `width`.
std::string Padded(std::string bytes, std::size_t width) {
  bytes.resize(width, '\0');
  return bytes;
}

}  // namespace

int ArchiveBuilder::AddBlock(std::string data, std::string opaque) {
  blocks.push_back(Block{std::move(data), std::move(opaque), std::nullopt, std::nullopt});
  return static_cast<int>(blocks.size() - 1);
}

void ArchiveBuilder::AddEntry(std::uint16_t name_index, std::uint16_t ext_index, int block) {
  entries.push_back(Entry{name_index, ext_index, block, 0});
}

void ArchiveBuilder::AddRawEntry(std::uint16_t name_index, std::uint16_t ext_index,
                                 std::uint32_t data_offset) {
  entries.push_back(Entry{name_index, ext_index, -1, data_offset});
}

std::uint32_t ArchiveBuilder::FirstEntryPos() const {
  // 32 header bytes and 4 tail bytes plus the tables: three names and two extensions give 36 + 24
  // + 8 = 68, the 0x44 of SampleArchive.
  return static_cast<std::uint32_t>(36 + 8 * names.size() + 4 * exts.size());
}

std::uint32_t ArchiveBuilder::EntryPos(std::size_t index) const {
  return FirstEntryPos() + 8 * static_cast<std::uint32_t>(index);
}

std::uint32_t ArchiveBuilder::BlockOffset(int block) const {
  // Blocks start at dir_size when it is set, else right after the entries. Each earlier block adds
  // its 32-byte header and its real data size, not any data_size override.
  std::uint32_t at = dir_size.value_or(FirstEntryPos() + 8 * static_cast<std::uint32_t>(entries.size()));
  for (int i = 0; i < block; ++i) at += 32 + static_cast<std::uint32_t>(blocks[i].data.size());
  return at;
}

std::string ArchiveBuilder::Build() const {
  const std::uint32_t natural = FirstEntryPos() + 8 * static_cast<std::uint32_t>(entries.size());
  std::string out(natural, '\0');
  out.replace(0, 8, Padded(head_opaque, 8));
  PutU32(out, 8, dir_size.value_or(natural));
  out.replace(12, 16, Padded(mid_opaque, 16));
  PutU16(out, 28, name_count.value_or(static_cast<std::uint16_t>(names.size())));
  PutU16(out, 30, ext_count.value_or(static_cast<std::uint16_t>(exts.size())));
  std::size_t at = 32;
  for (const std::string& name : names) out.replace(at, 8, Padded(name, 8)), at += 8;
  for (const std::string& ext : exts) out.replace(at, 4, Padded(ext, 4)), at += 4;
  out.replace(at, 4, Padded(tables_tail, 4));
  at += 4;
  for (const Entry& entry : entries) {
    PutU16(out, at, entry.name_index);
    PutU16(out, at + 2, entry.ext_index);
    // Entries made by AddRawEntry keep their offset exactly as given.
    PutU32(out, at + 4, entry.block >= 0 ? BlockOffset(entry.block) : entry.raw_offset);
    at += 8;
  }
  // A dir_size given outright moves the data area: pad or cut the directory to it.
  out.resize(dir_size.value_or(natural), '\0');
  for (const Block& block : blocks) {
    std::string header(32, '\0');
    PutU32(header, 0, block.data_size.value_or(static_cast<std::uint32_t>(block.data.size())));
    PutU32(header, 4, block.data_size_2.value_or(static_cast<std::uint32_t>(block.data.size())));
    header.replace(8, 24, Padded(block.opaque, 24));
    out += header + block.data;
  }
  for (const auto& [offset, bytes] : patches) {
    // A patch past the end grows the output with zero bytes; patches apply in order, so a later
    // one overwrites an earlier one.
    if (out.size() < offset + bytes.size()) out.resize(offset + bytes.size(), '\0');
    out.replace(offset, bytes.size(), bytes);
  }
  return out;
}

ArchiveBuilder SampleArchive() {
  ArchiveBuilder archive;
  archive.names = {"TILES", "MAP", "SPRITES8"};
  archive.exts = {"", "DAT"};
  archive.AddEntry(0, 1, archive.AddBlock("tile bytes", "tile-opaque"));
  archive.AddEntry(1, 1, archive.AddBlock("map bytes, a few more of them", "map-opaque"));
  archive.AddEntry(2, 1, archive.AddBlock("", "empty"));
  return archive;
}

std::string WithDirSize(std::string bytes, std::uint32_t dir_size) {
  PutU32(bytes, 8, dir_size);
  return bytes;
}

std::string EntryFileName(std::uint32_t position, const std::string& name, const std::string& ext) {
  char digits[16];
  // %04X pads to four digits but allows more: 0x44 gives "0044_NAME.EXT", and 0x12345 gives
  // "12345_NAME.EXT".
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(position));
  return digits + ("_" + name) + "." + ext;
}

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Reads from the highest byte down, so bytes 78 56 34 12 give 0x12345678; at() throws when fewer
  // than four bytes remain.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state after the write reports a failure either to open or to write.
  return static_cast<bool>(out);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string ReadFileHead(const std::string& path, std::size_t length) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(length, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(length));
  // gcount trims the result when the file is shorter, and gives an empty string when it cannot be
  // opened.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

bool MakeSparseFile(const std::string& path, std::uint64_t length) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  // Opening with in and out fails on a missing file, so the fallback opens with out alone to
  // create it; an existing file keeps its bytes.
  if (!file) file.open(path, std::ios::binary | std::ios::out);
  // Writing one byte at length - 1 makes a shorter file exactly `length` bytes long.
  file.seekp(static_cast<std::streamoff>(length - 1));
  file.put('\0');
  return static_cast<bool>(file.flush());
}
