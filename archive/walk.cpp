#include "archive/walk.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/directory.h"
#include "archive/format.h"
#include "archive/run_state.h"

namespace {

constexpr const char* ENTRY_NAME_FORMAT = "%s%04X_%s.%s";

}  // namespace

std::uint32_t EntryDataOffset(const std::uint8_t* entry) {
  return ReadU32(entry + DATA_OFFSET_AT);
}

void SetEntryDataOffset(std::uint8_t* entry, std::uint32_t data_offset) {
  WriteU32(entry + DATA_OFFSET_AT, data_offset);
}

void WalkEntries(const char* base, EntryAction action) {
  const std::uint32_t dir_size = DirSize();
  const std::uint16_t name_count = ReadU16(DirImage + NAME_COUNT_AT);
  const std::uint16_t ext_count = ReadU16(DirImage + EXT_COUNT_AT);
  const std::uint8_t* names = DirImage + DIR_HEADER_SIZE;
  const std::uint8_t* exts = names + NAME_SLOT_SIZE * name_count;
  char name[NAME_SLOT_SIZE + 1];
  char entry_name[PATH_BYTES];
  std::string long_name;  // only for names too long to use, so they can still be reported

  // 64-bit positions: a whole entry must lie inside the directory, and a
  // trailing fragment of fewer than 8 bytes is no entry.
  for (std::uint64_t entry_pos = FirstEntryPos(name_count, ext_count);
       entry_pos + DIR_ENTRY_SIZE <= dir_size; entry_pos += DIR_ENTRY_SIZE) {
    std::uint8_t* entry = DirImage + entry_pos;
    const std::uint16_t name_index = ReadU16(entry + NAME_INDEX_AT);
    const std::uint16_t ext_index = ReadU16(entry + EXT_INDEX_AT);
    if (ext_index == 0 || ext_index >= ext_count || name_index >= name_count ||
        EntryDataOffset(entry) < dir_size) {
      continue;
    }
    // An extension may run on past its slot, but never past the directory.
    const std::uint8_t* ext = exts + EXT_SLOT_SIZE * ext_index;
    if (std::memchr(ext, 0, static_cast<std::size_t>(DirImage + dir_size - ext)) == nullptr) {
      continue;
    }
    std::memcpy(name, names + NAME_SLOT_SIZE * name_index, NAME_SLOT_SIZE);
    name[NAME_SLOT_SIZE] = '\0';
    const unsigned position = static_cast<unsigned>(entry_pos);
    const char* ext_text = reinterpret_cast<const char*>(ext);
    int length = std::snprintf(entry_name, sizeof entry_name, ENTRY_NAME_FORMAT, base, position,
                               name, ext_text);
    if (length < 0) continue;
    if (static_cast<std::size_t>(length) < sizeof entry_name) {
      action(entry_name, true, entry);
    } else {
      long_name.resize(static_cast<std::size_t>(length));
      std::snprintf(&long_name[0], long_name.size() + 1, ENTRY_NAME_FORMAT, base, position, name,
                    ext_text);
      action(long_name.c_str(), false, entry);
    }
  }
}
