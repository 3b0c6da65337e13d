// Writes the sample archive of examples/ from the fixture builder, or with
// --check tells whether a file holds exactly those bytes.
#include <cstdio>
#include <cstring>

#include "tests/support/archive_builder.h"

namespace {

ArchiveBuilder ExampleArchive() {
  ArchiveBuilder archive;
  archive.names = {"README", "PALETTE", "LEVEL"};
  archive.exts = {"", "TXT", "PAL", "DAT"};
  archive.AddEntry(0, 1, archive.AddBlock("A sample archive. Expand it, edit this file, group it back.\n"));
  std::string palette;
  for (int i = 0; i < 16; ++i) palette += {static_cast<char>(i * 16), static_cast<char>(255 - i * 16), 0x40};
  archive.AddEntry(1, 2, archive.AddBlock(palette, "pal-opaque"));
  const int level = archive.AddBlock("level 1: ####....####\n", "lvl-opaque");
  archive.AddEntry(2, 3, level);
  archive.AddEntry(2, 3, level);  // two entries may share one block
  archive.AddEntry(2, 0, level);  // extension slot 0 names nothing: never expanded
  return archive;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!check && argc != 2) {
    std::printf("usage: make_sample [--check] FILE\n");
    return 2;
  }
  const std::string bytes = ExampleArchive().Build();
  const char* path = argv[argc - 1];
  if (check) {
    const bool same = ReadWholeFile(path) == bytes;
    std::printf("%s %s\n", path, same ? "matches the fixture builder" : "differs from the fixture builder");
    return same ? 0 : 1;
  }
  return WriteWholeFile(path, bytes) ? 0 : 1;
}
