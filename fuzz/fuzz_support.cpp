#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "folder/paths.h"
#include "archive/run_state.h"
#include "io/transfer.h"
#include "tests/fake/fake_disk.h"
#include "platform/platform.h"

namespace {

// One transfer buffer for the whole fuzzing process, as a run has one:
// allocating 64 MiB per input would dominate the time spent.
std::uint8_t* SharedBuffer() {
  static std::uint8_t* buffer = static_cast<std::uint8_t*>(std::malloc(COPY_CHUNK));
  return buffer;
}

std::size_t U16At(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

}  // namespace

void Check(bool condition, const char* what) {
  if (condition) return;
  // Straight to descriptor 2: the C stream stderr is silenced below.
  dprintf(STDERR_FILENO, "fuzz check failed: %s\n", what);
  std::abort();
}

void SilenceConsole() {
  static const bool silenced = std::freopen("/dev/null", "w", stdout) != nullptr;
  Check(silenced, "standard output could not be sent to /dev/null");
  // The tool explains each refusal on stderr, once per input here. The C
  // stream is pointed at /dev/null (glibc lets it be reassigned); descriptor
  // 2, where libFuzzer and the sanitizers report, stays as it is.
  static std::FILE* const nowhere = std::fopen("/dev/null", "w");
  Check(nowhere != nullptr, "/dev/null could not be opened");
  stderr = nowhere;
}

namespace {

// Never destroyed at exit: the last input's run may still hold files of the
// fake disk, which is gone by then.
RunState* current_run = nullptr;

}  // namespace

RunState& CurrentRun() { return *current_run; }

void ResetRunState() {
  // The tool lets go of what a run holds when its record goes; the shared
  // buffer stays for the next input.
  Check(SharedBuffer() != nullptr, "no copy buffer");
  if (current_run != nullptr) current_run->copy_buffer = nullptr;
  delete current_run;
  ResetDisk();
  current_run = new RunState();
  current_run->copy_buffer = SharedBuffer();
}

void UseArchive(const std::string& archive, const std::string& base) {
  Check(base.size() < sizeof current_run->extract_dir, "base longer than a path");
  Disk().files[FUZZ_ARC_PATH] = archive;
  std::strcpy(current_run->arc_path, FUZZ_ARC_PATH);
  std::strcpy(current_run->extract_dir, base.c_str());
}

std::string FolderOfLength(std::size_t length) {
  // Levels of 15 letters: deep, but no empty level that resolving would fold away.
  std::string folder = "/";
  for (std::size_t i = 1; i + 1 < length; ++i) {
    folder += i % 16 == 0 ? '/' : static_cast<char>('a' + i % 26);
  }
  if (folder.back() == '/') folder.back() = 'z';
  return folder + '/';
}

std::string ResolvedKey(const std::string& name) {
  char resolved[PATH_BYTES];
  if (!ResolvePath(name.c_str(), resolved)) return "";
  std::string key = resolved;
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool ModelLoads(const std::string& archive) {
  if (archive.size() < 32) return false;
  const std::uint32_t dir_size = U32At(archive, 8);
  return dir_size >= 32 && dir_size <= archive.size();
}

std::string ModelDirectory(const std::string& archive) {
  return archive.substr(0, U32At(archive, 8));
}

std::vector<ModelEntry> ModelWalk(const std::string& directory, const std::string& base) {
  std::vector<ModelEntry> entries;
  const std::size_t name_count = U16At(directory, 28);
  const std::size_t ext_count = U16At(directory, 30);
  const std::size_t names_at = 32;
  const std::size_t exts_at = names_at + 8 * name_count;
  for (std::size_t position = exts_at + 4 * ext_count + 4; position + 8 <= directory.size();
       position += 8) {
    const std::size_t name_index = U16At(directory, position);
    const std::size_t ext_index = U16At(directory, position + 2);
    const std::uint32_t data_offset = U32At(directory, position + 4);
    if (ext_index == 0 || ext_index >= ext_count || name_index >= name_count ||
        data_offset < directory.size()) {
      continue;
    }
    const std::size_t ext_at = exts_at + 4 * ext_index;
    const std::size_t ext_end = directory.find('\0', ext_at);
    if (ext_end == std::string::npos) continue;
    std::string name = directory.substr(names_at + 8 * name_index, 8);
    name = name.substr(0, name.find('\0'));
    entries.push_back(ModelEntry{
        static_cast<std::uint32_t>(position),
        base + EntryFileName(static_cast<std::uint32_t>(position), name,
                             directory.substr(ext_at, ext_end - ext_at)),
        data_offset});
  }
  return entries;
}

// Both targets start the same way: the runs' console lines go nowhere.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceConsole();
  return 0;
}
