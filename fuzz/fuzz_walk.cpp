// Fuzzes the directory load and the entry walk. Input: one byte choosing the
// folder, then the archive. The walk's names are compared with a reference walk,
// and each one is checked the way expand and group rely on it: terminated,
// begun by the folder, marked as fitting exactly when it fits in a path, and
// cut to the longest path when it does not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "folder/paths.h"
#include "archive/directory.h"
#include "archive/format.h"
#include "archive/run_state.h"
#include "archive/walk.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<ModelEntry> expected;
std::size_t visits = 0;
std::uint32_t first_entry_pos = 0;

// A short folder, where nearly every name fits, or a deep one of 224 to 255
// bytes, where names end on both sides of the limit.
std::string ChooseBase(std::uint8_t selector) {
  if ((selector & 1) == 0) return "/out/";
  return FolderOfLength(224 + (selector >> 1) % 32);
}

Outcome Inspect(RunState& run, const char* entry_name, bool fits, std::uint8_t* entry) {
  const std::uint8_t* const DirImage = run.DirImage;
  const char* const extract_dir = run.extract_dir;
  const std::uint32_t dir_size = DirSize(DirImage);
  Check(entry >= DirImage + first_entry_pos && entry + 8 <= DirImage + dir_size,
        "entry outside the directory's entry area");
  const std::size_t position = static_cast<std::size_t>(entry - DirImage);
  Check((position - first_entry_pos) % 8 == 0, "entry not on an entry boundary");

  Check(visits < expected.size(), "walk handed on more entries than the reference");
  Check(expected[visits].position == position, "walk handed on another entry than the reference");
  // strlen runs off the end under AddressSanitizer when the name is not terminated.
  const std::size_t length = std::strlen(entry_name);
  const std::string& whole = expected[visits].name;
  Check(length <= LONGEST_USABLE_NAME, "walk handed on a name longer than a path");
  Check(fits == (whole.size() <= LONGEST_USABLE_NAME), "fits disagrees with the name's length");
  Check(whole.compare(0, LONGEST_USABLE_NAME, entry_name) == 0,
        "walk formed another name than the reference");
  Check(std::strncmp(entry_name, extract_dir, std::strlen(extract_dir)) == 0,
        "name does not begin with the folder");
  // Either answer is right for a hostile name; it must only be given safely.
  char relative[PATH_BYTES];
  if (fits) static_cast<void>(ResolveInside(entry_name, extract_dir, relative));
  ++visits;
  return OUTCOME_DONE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string base = ChooseBase(data[0]);
  const std::string archive(reinterpret_cast<const char*>(data + 1), size - 1);

  ResetRunState();
  UseArchive(archive, base);
  RunState& run = CurrentRun();
  const std::uint8_t* const& DirImage = run.DirImage;
  const bool loads = LoadDirectory(run) == 1;
  Check(loads == ModelLoads(archive), "LoadDirectory disagrees about the archive");
  if (!loads) return 0;
  const std::string directory = ModelDirectory(archive);
  Check(std::memcmp(DirImage, directory.data(), directory.size()) == 0,
        "DirImage is not the archive's directory");

  expected = ModelWalk(directory, base);
  visits = 0;
  first_entry_pos =
      FirstEntryPos(ReadU16(DirImage + NAME_COUNT_AT), ReadU16(DirImage + EXT_COUNT_AT));
  Check(WalkEntries(run, Inspect) == OUTCOME_DONE, "the walk was abandoned");
  Check(visits == expected.size(), "walk handed on fewer entries than the reference");
  Check(std::memcmp(DirImage, directory.data(), directory.size()) == 0,
        "the walk changed DirImage");
  ResetRunState();
  return 0;
}
