// The archive's byte layout. Fields are decoded from bytes, never by laying a
// struct over them: every integer is little-endian whatever the host.
#pragma once

#include <cstdint>

constexpr std::uint32_t DIR_HEADER_SIZE = 32;
constexpr std::uint32_t NAME_SLOT_SIZE = 8;
constexpr std::uint32_t EXT_SLOT_SIZE = 4;
constexpr std::uint32_t TABLES_TAIL_SIZE = 4;
constexpr std::uint32_t DIR_ENTRY_SIZE = 8;
constexpr std::uint32_t BLOCK_HEADER_SIZE = 32;

// Field offsets in DirHeader.
constexpr std::uint32_t DIR_SIZE_AT = 8;
constexpr std::uint32_t NAME_COUNT_AT = 28;
constexpr std::uint32_t EXT_COUNT_AT = 30;

// Field offsets in DirEntry.
constexpr std::uint32_t NAME_INDEX_AT = 0;
constexpr std::uint32_t EXT_INDEX_AT = 2;
constexpr std::uint32_t DATA_OFFSET_AT = 4;

// Field offsets in BlockHeader; block_opaque fills the rest.
constexpr std::uint32_t DATA_SIZE_AT = 0;
constexpr std::uint32_t DATA_SIZE_2_AT = 4;

inline std::uint16_t ReadU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t ReadU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline void WriteU32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

/// Position of the first DirEntry: behind the header, both tables and tables_tail.
inline std::uint32_t FirstEntryPos(std::uint16_t name_count, std::uint16_t ext_count) {
  return DIR_HEADER_SIZE + NAME_SLOT_SIZE * name_count + EXT_SLOT_SIZE * ext_count +
         TABLES_TAIL_SIZE;
}
