// Fuzzes whole runs on the fake disk: an expand of the archive, then a group of
// a folder of files into the same archive.
//
// Input: a control byte, the archive, then each folder file after FILE_SEPARATOR.
// Control byte: bits 0-3 pick a disk call that fails in the group run (FailingCall),
// bit 4 a deep folder (bits 6-7 its length), bit 5 double-byte lead bytes.
// A folder file is a byte choosing its name, then its bytes. Below 0xF0 the byte
// picks one of the names the walk forms; otherwise its low 4 bits count name
// letters taken from the bytes that follow, for names that belong to no entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "folder/paths.h"
#include "archive/directory.h"
#include "archive/run_state.h"
#include "expand/expand.h"
#include "fuzz/fuzz_support.h"
#include "group/group.h"
#include "io/outcome.h"
#include "tests/fake/fake_disk.h"

namespace {

constexpr std::size_t MOST_FOLDER_FILES = 16;

struct RunsInput {
  int plan;
  std::string base;
  bool lead_bytes;
  std::string archive;
  std::vector<std::string> folder_files;  ///< each: a name byte, then the bytes
};

// An entry group should append a block for, in walk order.
struct Grouped {
  std::uint32_t position;
  std::uint32_t old_offset;
  std::string bytes;
};

RunsInput Parse(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t control = data[0];
  RunsInput input{control & 15,
                  (control & 16) != 0 ? FolderOfLength(230 + 6 * (control >> 6)) : "/out/",
                  (control & 32) != 0, "", {}};
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string separator = FILE_SEPARATOR;
  std::size_t at = rest.find(separator);
  input.archive = rest.substr(0, at);
  while (at != std::string::npos && input.folder_files.size() < MOST_FOLDER_FILES) {
    const std::size_t begin = at + separator.size();
    at = rest.find(separator, begin);
    input.folder_files.push_back(rest.substr(begin, at == std::string::npos ? at : at - begin));
  }
  return input;
}

// The stage at which the disk fails in the group run; plans 0 to 5 and 14, 15 keep it sound.
enum Plan {
  PLAN_FLUSH = 6,
  PLAN_BLOCK_HEADER_WRITE,
  PLAN_DIRECTORY_WRITE,
  PLAN_ENTRY_FILE_READ,
  PLAN_OPEN_FOR_UPDATE,
  PLAN_ANY_WRITE,
  PLAN_SEEK_TO_END,
  PLAN_SEEK_CURRENT,  // where the next block goes: every file is passed over
};

// The prefix of the fake disk's call lines that fail under `plan`; "" for none.
std::string FailingCall(int plan, const RunsInput& input) {
  const std::string arc = FUZZ_ARC_PATH;
  switch (plan) {
    case PLAN_FLUSH: return "Flush " + arc;
    case PLAN_BLOCK_HEADER_WRITE: return "Write " + arc + " 32";
    case PLAN_DIRECTORY_WRITE:
      return input.archive.size() < 12 ? "" : "Write " + arc + " " +
                                                   std::to_string(U32At(input.archive, 8));
    case PLAN_ENTRY_FILE_READ: return "Read " + input.base;
    case PLAN_OPEN_FOR_UPDATE: return "Open " + arc + " update";
    case PLAN_ANY_WRITE: return "Write " + arc;
    case PLAN_SEEK_TO_END: return "Seek " + arc + " 0 2";
    case PLAN_SEEK_CURRENT: return "Seek " + arc + " 0 1";
    default: return "";
  }
}

void AddFolderChain(const std::string& base) {
  for (std::size_t at = base.find('/', 1); at != std::string::npos; at = base.find('/', at + 1)) {
    Disk().folders.insert(base.substr(0, at));
  }
}

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// Expand writes inside the folder only and never touches the archive.
void FuzzExpandRun(const RunsInput& input) {
  ResetRunState();
  UseArchive(input.archive, input.base);
  if (input.lead_bytes) {
    for (int byte = 0x81; byte <= 0xFE; ++byte) {
      if (byte <= 0x9F || byte >= 0xE0) Disk().lead_bytes.insert(static_cast<unsigned char>(byte));
    }
  }
  const bool loaded = LoadDirectory(CurrentRun()) == 1;
  if (loaded) static_cast<void>(ExpandArchive(CurrentRun()));
  Check(loaded == ModelLoads(input.archive), "LoadDirectory disagrees about the archive");
  Check(Disk().files[FUZZ_ARC_PATH] == input.archive, "expand changed the archive");
  for (const auto& [key, bytes] : Disk().files) {
    Check(key == FUZZ_ARC_PATH || (loaded && StartsWith(key, input.base)),
          "expand wrote a file outside the folder");
  }
  for (const std::string& folder : Disk().folders) {
    Check(StartsWith(input.base, folder == "/" ? folder : folder + "/") ||
              (loaded && StartsWith(folder, input.base)),
          "expand made a folder outside the folder");
  }
  // Below the folder, only the levels of names the resolver accepted are made:
  // never a level a name passes through and leaves again.
  std::set<std::string> levels;
  const std::vector<ModelEntry> entries =
      loaded ? ModelWalk(ModelDirectory(input.archive), input.base) : std::vector<ModelEntry>{};
  for (const ModelEntry& entry : entries) {
    char relative[PATH_BYTES];
    if (entry.name.size() > LONGEST_USABLE_NAME ||
        !ResolveInside(entry.name.c_str(), CurrentRun().extract_dir, relative)) {
      continue;
    }
    const std::string key = ResolvedKey(entry.name);
    for (const char* p = LevelEnd(key.c_str() + input.base.size()); *p != '\0';
         p = LevelEnd(p + 1)) {
      levels.insert(std::string(key.c_str(), p));
    }
  }
  for (const std::string& folder : Disk().folders) {
    Check(!StartsWith(folder, input.base) || levels.count(folder) != 0,
          "expand made a folder for a level of no accepted name");
  }
}

// The folder files on the fake disk, by the keys the fake layer finds them under.
std::map<std::string, std::string> FolderFiles(const RunsInput& input,
                                               const std::vector<ModelEntry>& entries) {
  static const std::string LETTERS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_.";
  std::map<std::string, std::string> files;
  for (const std::string& file : input.folder_files) {
    if (file.empty()) continue;
    const std::uint8_t selector = static_cast<std::uint8_t>(file[0]);
    std::string bytes = file.substr(1);
    std::string name;
    if (selector < 0xF0 && !entries.empty()) {
      name = entries[selector % entries.size()].name;
    } else {
      const std::size_t letters = std::min<std::size_t>(selector & 15, bytes.size());
      name = input.base;
      for (std::size_t i = 0; i < letters; ++i) {
        name += LETTERS[static_cast<std::uint8_t>(bytes[i]) % LETTERS.size()];
      }
      bytes.erase(0, letters);
    }
    // An entry name may lead out of the folder: its file is put there all the same.
    const std::string key = ResolvedKey(name);
    if (key.empty() || key == FUZZ_ARC_PATH || Disk().folders.count(key) != 0) continue;
    files[key] = bytes;
  }
  return files;
}

std::vector<Grouped> ExpectGrouped(const std::vector<ModelEntry>& entries,
                                   const std::map<std::string, std::string>& files) {
  std::vector<Grouped> grouped;
  for (const ModelEntry& entry : entries) {
    char relative[PATH_BYTES];
    if (entry.name.size() > LONGEST_USABLE_NAME ||
        !ResolveInside(entry.name.c_str(), CurrentRun().extract_dir, relative)) {
      continue;
    }
    const auto file = files.find(ResolvedKey(entry.name));
    if (file == files.end()) continue;
    grouped.push_back(Grouped{entry.position, entry.data_offset, file->second});
  }
  return grouped;
}

// The 24 block_opaque bytes of the entry's old block, zeros past the old end.
std::string OldOpaque(const std::string& old, std::uint32_t old_offset) {
  std::string opaque(24, '\0');
  for (std::size_t i = 0; i < opaque.size(); ++i) {
    const std::uint64_t at = std::uint64_t{old_offset} + 8 + i;
    if (at < old.size()) opaque[i] = old[static_cast<std::size_t>(at)];
  }
  return opaque;
}

// Blocks back to back behind the old end, in walk order, each entry pointed at
// its own; nothing else in the directory changed.
void CheckGroupedArchive(const std::string& old, const std::string& now,
                         const std::vector<Grouped>& grouped) {
  const std::uint32_t dir_size = U32At(old, 8);
  std::string expected_dir = old.substr(0, dir_size);
  std::size_t at = old.size();
  for (const Grouped& entry : grouped) {
    const std::size_t size = entry.bytes.size();
    Check(now.size() >= at + 32 + size, "archive too short for its new blocks");
    Check(U32At(now, entry.position + 4) == at, "entry not pointed at its new block");
    Check(U32At(now, at) == size && U32At(now, at + 4) == size, "new block's sizes are wrong");
    Check(now.compare(at + 8, 24, OldOpaque(old, entry.old_offset)) == 0,
          "block_opaque not carried over from the old block");
    Check(now.compare(at + 32, size, entry.bytes) == 0, "new block's data differs from the file");
    expected_dir.replace(entry.position + 4, 4, now, entry.position + 4, 4);
    at += 32 + size;
  }
  Check(now.size() == at, "archive grew by more than its new blocks");
  Check(now.compare(0, dir_size, expected_dir) == 0,
        "directory changed beyond the grouped entries' data_offset");
}

void FuzzGroupRun(const RunsInput& input) {
  const std::string& old = input.archive;
  const bool loads = ModelLoads(old);
  ResetRunState();
  UseArchive(old, input.base);
  AddFolderChain(input.base);
  const std::vector<ModelEntry> entries =
      loads ? ModelWalk(ModelDirectory(old), input.base) : std::vector<ModelEntry>{};
  std::map<std::string, std::string> files = FolderFiles(input, entries);
  // A file lies in real folders: its levels are made, and a file that one of
  // them now stands on is no file.
  for (const auto& entry : files) AddFolderChain(entry.first);
  for (auto entry = files.begin(); entry != files.end();) {
    entry = Disk().folders.count(entry->first) != 0 ? files.erase(entry) : std::next(entry);
  }
  for (const auto& [key, bytes] : files) Disk().files[key] = bytes;
  const std::string failing = FailingCall(input.plan, input);
  const std::vector<Grouped> grouped =
      input.plan == PLAN_SEEK_CURRENT ? std::vector<Grouped>{} : ExpectGrouped(entries, files);
  if (!failing.empty()) Disk().failing_prefixes.push_back(failing);

  const Outcome outcome = GroupArchive(CurrentRun());
  const bool abandoned = outcome == OUTCOME_ABANDONED;
  const std::string& now = Disk().files[FUZZ_ARC_PATH];
  if (failing.empty()) {
    Check(outcome == (loads ? OUTCOME_DONE : OUTCOME_REFUSED),
          "group on a sound disk did not run to its end");
  }
  if (outcome == OUTCOME_REFUSED) {
    Check(now == old, "a group that could not start changed the archive");
    return;
  }
  Check(loads, "group went on with an archive that cannot load");
  const std::uint32_t dir_size = U32At(old, 8);
  Check(now.size() >= old.size(), "group shrank the archive");
  Check(now.compare(dir_size, old.size() - dir_size, old, dir_size) == 0,
        "group overwrote the archive's old blocks");
  if (abandoned) {
    Check(now.compare(0, dir_size, old, 0, dir_size) == 0, "abandoned group changed the directory");
  } else {
    CheckGroupedArchive(old, now, grouped);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const RunsInput input = Parse(data, size);
  FuzzExpandRun(input);
  FuzzGroupRun(input);
  ResetRunState();
  return 0;
}
