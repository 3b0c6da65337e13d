// Writes the committed inputs of both fuzz targets from the fixture builder:
// the seed corpus, a few small archives each showing one shape the fuzzer should
// start from, and the regression inputs, each one a fault the fuzzer once found.
//   make_fuzz_inputs FUZZ_DIR
// writes FUZZ_DIR/corpus/{walk,runs}/* and FUZZ_DIR/regressions/runs/*.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/support/archive_builder.h"

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;

// Names that lead out of the folder, through a base name and through an
// extension that runs on past its slot.
ArchiveBuilder DotDotArchive() {
  ArchiveBuilder archive;
  archive.names = {"..", "/../../x", "A"};
  archive.exts = {"", "E", "/..."};
  const int block = archive.AddBlock("dot");
  archive.AddEntry(0, 1, block);
  archive.AddEntry(1, 1, block);
  archive.AddEntry(2, 2, block);
  return archive;
}

// Every test that passes an entry over, next to entries that pass them.
ArchiveBuilder FourTestsArchive() {
  ArchiveBuilder archive;
  archive.names = {"A", "B", "C"};
  archive.exts = {"X", "E1", "E2"};
  const int block = archive.AddBlock("data");
  archive.AddEntry(0, 0, block);
  archive.AddEntry(0, 3, block);
  archive.AddEntry(3, 1, block);
  archive.AddEntry(1, 2, block);
  const std::uint32_t dir_size = archive.FirstEntryPos() + 6 * 8;
  archive.AddRawEntry(2, 1, dir_size - 1);
  archive.AddRawEntry(2, 2, dir_size);
  return archive;
}

// The last extension slot has no NUL: its name runs on into tables_tail.
ArchiveBuilder RunOnExtensionArchive() {
  ArchiveBuilder archive;
  archive.names = {"LONGNAME"};
  archive.exts = {"", "LONG"};
  archive.AddEntry(0, 1, archive.AddBlock("long"));
  return archive;
}

// Two entries share a block; a third points past the archive's end.
ArchiveBuilder SharedAndPastEndArchive() {
  ArchiveBuilder archive = SampleArchive();
  archive.entries[1].block = 0;
  archive.AddRawEntry(0, 1, 0x7FFF);
  return archive;
}

// A block whose data runs past the archive's end: expand abandons at it.
ArchiveBuilder DataPastEndArchive() {
  ArchiveBuilder archive = SampleArchive();
  archive.blocks[2].data_size = 4000;
  return archive;
}

std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

// A fuzz_runs input: control byte, archive, then each folder file. Control 6 makes
// the flush fail, 7 the block header write, 9 the entry file reads, 12 the seek to
// the archive's end; 16 asks for a deep folder, 32 for double-byte lead bytes.
std::string RunsSeed(int control, const std::string& archive,
                     const std::vector<std::string>& files) {
  std::string seed = Byte(control) + archive;
  for (const std::string& file : files) seed += FILE_SEPARATOR + file;
  return seed;
}

Seeds WalkSeeds() {
  ArchiveBuilder damaged = SampleArchive();
  damaged.patches.push_back({8, std::string("\xE8\x03\0\0", 4)});  // dir_size past the end
  ArchiveBuilder fragment = SampleArchive();
  fragment.dir_size = fragment.FirstEntryPos() + 3 * 8 + 5;
  const std::string sample = SampleArchive().Build();
  return {
      {"sample-short", Byte(0) + sample},
      {"sample-deep", Byte(1) + sample},
      {"sample-at-limit", Byte(1 + 2 * 20) + sample},  // 244-byte folder: names end at 256 to 261
      {"dot-dot", Byte(0) + DotDotArchive().Build()},
      {"four-tests", Byte(0) + FourTestsArchive().Build()},
      {"run-on-ext", Byte(5) + RunOnExtensionArchive().Build()},
      {"damaged", Byte(0) + damaged.Build()},
      {"fragment", Byte(0) + fragment.Build()},
  };
}

Seeds RunsSeeds() {
  const std::string sample = SampleArchive().Build();
  const std::vector<std::string> edited = {Byte(0) + "edited tiles", Byte(2) + "",
                                           Byte(0xF4) + "ABCD" + "a file of no entry"};
  return {
      {"sample", RunsSeed(0, sample, edited)},
      {"sample-deep", RunsSeed(16, sample, edited)},
      {"sample-lead-bytes", RunsSeed(32, sample, edited)},
      {"flush-fails", RunsSeed(6, sample, edited)},
      {"header-write-fails", RunsSeed(7, sample, edited)},
      {"file-read-fails", RunsSeed(9, sample, edited)},
      {"dot-dot", RunsSeed(0, DotDotArchive().Build(), {Byte(0) + "x", Byte(1) + "outside"})},
      {"shared-and-past-end",
       RunsSeed(0, SharedAndPastEndArchive().Build(), {Byte(0) + "one", Byte(1) + "two"})},
      {"data-past-end", RunsSeed(0, DataPastEndArchive().Build(), {Byte(1) + "map"})},
  };
}

// An entry whose old block would begin inside the block grouped before it:
// nothing of the old archive lies there, so its block_opaque must be zeros.
std::string OpaqueFromNewBlockInput() {
  ArchiveBuilder archive = SampleArchive();
  archive.entries[1].block = -1;
  archive.entries[1].raw_offset = static_cast<std::uint32_t>(archive.Build().size() + 4);
  return RunsSeed(0, archive.Build(), {Byte(0) + "edited tiles", Byte(1) + "map"});
}

// A name that resolves inside the folder but passes outside it on the way:
// "/out/003C_/../../x./../out/y". Its extension runs on from its slot through
// tables_tail into the first entry, which names no slot.
std::string DetourInput() {
  ArchiveBuilder archive;
  archive.names = {"/../../x"};
  archive.exts = {"", "/../"};
  archive.tables_tail = "out/";
  archive.AddRawEntry('y', 0, 0);
  archive.AddEntry(0, 1, archive.AddBlock("detour"));
  return RunsSeed(0, archive.Build(), {Byte(0) + "y"});
}

Seeds RunsRegressions() {
  const std::string sample = SampleArchive().Build();
  return {
      {"opaque-from-new-block", OpaqueFromNewBlockInput()},
      {"seek-to-end-fails", RunsSeed(12, sample, {Byte(0) + "edited tiles"})},
      {"folder-walk-detour", DetourInput()},
  };
}

bool WriteSeeds(const std::filesystem::path& folder, const Seeds& seeds) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : seeds) {
    if (!WriteWholeFile((folder / name).string(), bytes)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: make_fuzz_inputs FUZZ_DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  return WriteSeeds(root / "corpus" / "walk", WalkSeeds()) &&
                 WriteSeeds(root / "corpus" / "runs", RunsSeeds()) &&
                 WriteSeeds(root / "regressions" / "runs", RunsRegressions())
             ? 0
             : 1;
}
