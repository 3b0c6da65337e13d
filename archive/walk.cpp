#include "archive/walk.h"

#include <cstdio>

#include "archive/directory.h"
#include "archive/format.h"

namespace {

// Longest name that can be used as a path, without its NUL.
constexpr std::size_t LONGEST_USABLE = PATH_BYTES - 1;

// Builds one entry file name in a buffer of LONGEST_USABLE + 1 bytes and never
// looks at more source bytes than the buffer can take: a run-on extension may
// reach to the directory's end, and measuring it whole for every entry would
// make a hostile directory cost time and output quadratic in its size.
class NameBuilder {
 public:
  explicit NameBuilder(char* out) : out_(out) {}

  // Adds `text` up to its NUL or `limit` bytes, whichever comes first.
  void AddUpTo(const char* text, std::size_t limit) {
    for (std::size_t i = 0; i < limit && text[i] != '\0'; ++i) {
      if (length_ == LONGEST_USABLE) {
        fits_ = false;
        return;
      }
      out_[length_++] = text[i];
    }
  }

  // Adds `value` as at least four upper-case hexadecimal digits.
  void AddPosition(std::uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
    AddUpTo(digits, sizeof digits);
  }

  // Ends the name; false when it was cut at LONGEST_USABLE bytes.
  bool Finish() {
    out_[length_] = '\0';
    return fits_;
  }

 private:
  char* out_;
  std::size_t length_ = 0;
  bool fits_ = true;
};

}  // namespace

std::uint32_t EntryDataOffset(const std::uint8_t* entry) {
  return ReadU32(entry + DATA_OFFSET_AT);
}

void SetEntryDataOffset(std::uint8_t* entry, std::uint32_t data_offset) {
  WriteU32(entry + DATA_OFFSET_AT, data_offset);
}

Outcome WalkEntries(RunState& run, EntryAction action) {
  std::uint8_t* const image = run.DirImage;
  const std::uint32_t dir_size = DirSize(image);
  const std::uint16_t name_count = ReadU16(image + NAME_COUNT_AT);
  const std::uint16_t ext_count = ReadU16(image + EXT_COUNT_AT);
  // Offsets, not pointers: the tables may reach past dir_size, and no
  // pointer is formed to a byte the image does not hold.
  const std::uint64_t exts_at = DIR_HEADER_SIZE + std::uint64_t{NAME_SLOT_SIZE} * name_count;
  char entry_name[PATH_BYTES];

  // An extension may run on past its slot, but never past the directory: it
  // has an end exactly when it begins at or before the directory's last NUL,
  // which one pass finds for every entry.
  bool has_nul = false;
  std::uint64_t last_nul_at = 0;
  for (std::uint32_t at = dir_size; at > 0; --at) {
    if (image[at - 1] == 0) {
      has_nul = true;
      last_nul_at = at - 1;
      break;
    }
  }

  // 64-bit positions: a whole entry must lie inside the directory, and a
  // trailing fragment of fewer than 8 bytes is no entry.
  for (std::uint64_t entry_pos = FirstEntryPos(name_count, ext_count);
       entry_pos + DIR_ENTRY_SIZE <= dir_size; entry_pos += DIR_ENTRY_SIZE) {
    std::uint8_t* entry = image + entry_pos;
    const std::uint16_t name_index = ReadU16(entry + NAME_INDEX_AT);
    const std::uint16_t ext_index = ReadU16(entry + EXT_INDEX_AT);
    if (ext_index == 0 || ext_index >= ext_count || name_index >= name_count ||
        EntryDataOffset(entry) < dir_size) {
      continue;
    }
    const std::uint64_t ext_at = exts_at + std::uint64_t{EXT_SLOT_SIZE} * ext_index;
    if (!has_nul || ext_at > last_nul_at) continue;

    NameBuilder name(entry_name);
    name.AddUpTo(run.extract_dir, PATH_BYTES);
    name.AddPosition(static_cast<std::uint32_t>(entry_pos));
    name.AddUpTo("_", 1);
    name.AddUpTo(reinterpret_cast<const char*>(image + DIR_HEADER_SIZE +
                                               std::size_t{NAME_SLOT_SIZE} * name_index),
                 NAME_SLOT_SIZE);
    name.AddUpTo(".", 1);
    // The NUL at or before the directory's last one stops this inside it.
    name.AddUpTo(reinterpret_cast<const char*>(image + ext_at), PATH_BYTES);
    const bool fits = name.Finish();
    if (action(run, entry_name, fits, entry) == OUTCOME_ABANDONED) return OUTCOME_ABANDONED;
  }
  return OUTCOME_DONE;
}
