// Builds archive bytes from a description, for tests, fuzz seeds and the sample.
// Defaults make a well-formed archive; a case states only what it breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ArchiveBuilder {
  struct Block {
    std::string data;
    std::string opaque;                      ///< block_opaque, padded with zeros to 24 bytes
    std::optional<std::uint32_t> data_size;  ///< when it must differ from data.size()
    std::optional<std::uint32_t> data_size_2;
  };
  struct Entry {
    std::uint16_t name_index;
    std::uint16_t ext_index;
    int block;                                 ///< index into blocks, or -1 for raw_offset
    std::uint32_t raw_offset;
  };

  std::vector<std::string> names;  ///< NameSlot bytes, padded with zeros to 8
  std::vector<std::string> exts;   ///< ExtSlot bytes, padded with zeros to 4; slot 0 names nothing
  std::vector<Entry> entries;
  std::vector<Block> blocks;
  std::string head_opaque = std::string("HEADOPAQ", 8);
  std::string mid_opaque = std::string("mid-opaque-bytes", 16);
  std::string tables_tail = std::string("TAIL", 4);
  std::optional<std::uint32_t> dir_size;      ///< default: the header, tables and entries
  std::optional<std::uint16_t> name_count;    ///< default: names.size()
  std::optional<std::uint16_t> ext_count;     ///< default: exts.size()
  std::vector<std::pair<std::size_t, std::string>> patches;  ///< raw bytes laid over the result

  /// Adds a block and returns its index.
  int AddBlock(std::string data, std::string opaque = "");
  /// Adds an entry naming block `block`.
  void AddEntry(std::uint16_t name_index, std::uint16_t ext_index, int block);
  /// Adds an entry with a data_offset given outright.
  void AddRawEntry(std::uint16_t name_index, std::uint16_t ext_index, std::uint32_t data_offset);

  std::uint32_t FirstEntryPos() const;
  /// Where entry `index` lies in the directory.
  std::uint32_t EntryPos(std::size_t index) const;
  /// Where block `block` begins in the built archive.
  std::uint32_t BlockOffset(int block) const;
  std::string Build() const;
};

/// A small archive of the shape used throughout: names TILES, MAP and an 8-letter
/// one, extensions "" (slot 0) and DAT, first entry at 0x44.
ArchiveBuilder SampleArchive();

/// `bytes` with its dir_size field replaced outright, nothing else moved: the
/// way a damaged archive looks.
std::string WithDirSize(std::string bytes, std::uint32_t dir_size);

/// The file name the entry at directory position `position` expands to: the
/// position in at least four capital hexadecimal digits, then "_NAME.EXT"
/// ("0034_F.B"). Written here apart from the tool's own code, so a test that
/// expects it checks the tool instead of restating it.
std::string EntryFileName(std::uint32_t position, const std::string& name, const std::string& ext);

/// The little-endian 32-bit field at `at` of `bytes`, which must hold all four bytes.
std::uint32_t U32At(const std::string& bytes, std::size_t at);

/// Writes `bytes` to `path`; false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
/// The bytes of `path`, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
/// The first `length` bytes of `path` (fewer when it is shorter).
std::string ReadFileHead(const std::string& path, std::size_t length);
/// Makes `path` exactly `length` bytes long by writing its last byte, so the
/// gap costs no disk where the file system keeps holes.
bool MakeSparseFile(const std::string& path, std::uint64_t length);
