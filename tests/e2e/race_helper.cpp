// Native helper of race.sh, built by the host compiler: writes the race
// archives, and exchanges two names from the Linux side for as long as it runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdio.h>  // renameat2 and RENAME_EXCHANGE (glibc 2.28 and later)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/archive_builder.h"

namespace {

constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int DIGIT_COUNT = 36;

// Every entry's name climbs out of its own level and into the level "L":
// "<out>\<offset>_\..\L\<two letters>.<E or F>", so all the files of the run
// go through one folder. Base names hold 8 bytes: two letters tell the files apart.
int WriteArchive(const char* path) {
  ArchiveBuilder archive;
  archive.exts = {"", "E", "F"};
  for (int first = 0; first < DIGIT_COUNT; ++first) {
    for (int second = 0; second < DIGIT_COUNT; ++second) {
      archive.names.push_back(std::string("\\..\\L\\") + DIGITS[first] + DIGITS[second]);
    }
  }
  for (std::size_t name = 0; name < archive.names.size(); ++name) {
    for (std::uint16_t ext = 1; ext <= 2; ++ext) {
      const int block = archive.AddBlock("inside " + archive.names[name].substr(6) + "\n");
      archive.AddEntry(static_cast<std::uint16_t>(name), ext, block);
    }
  }
  return WriteWholeFile(path, archive.Build()) ? 0 : 1;
}

// Every entry's name leads to the same file, "L\ab.E": each entry opens it again.
int WriteOneFileArchive(const char* path) {
  ArchiveBuilder archive;
  archive.exts = {"", "E"};
  archive.names = {"\\..\\L\\ab"};
  for (int i = 0; i < DIGIT_COUNT * DIGIT_COUNT * 2; ++i) {
    archive.AddEntry(0, 1, archive.AddBlock("inside ab\n"));
  }
  return WriteWholeFile(path, archive.Build()) ? 0 : 1;
}

// The names of the files the archive's E entries make, one per line.
int ListNames() {
  for (int first = 0; first < DIGIT_COUNT; ++first) {
    for (int second = 0; second < DIGIT_COUNT; ++second) {
      std::printf("%c%c.E\n", DIGITS[first], DIGITS[second]);
    }
  }
  return 0;
}

// Exchanges `a` and `b` `count` times, or until killed when `count` is 0.
int Exchange(const char* a, const char* b, long count) {
  for (long done = 0; count == 0 || done < count; ++done) {
    if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
  }
  return 0;
}

// The Wine checks tell a link exchanged in and out around an open by the
// folder's change time, which holds only where the host gives a new change
// time to every change made after it was read. Makes and removes a folder in
// `folder` `count` times, reading its change time before each change and
// after; 0 when every change showed, 1 (and how many did not) otherwise.
int CheckChangeTimes(const char* folder, long count) {
  const std::string inside = std::string(folder) + "/probe";
  long unseen = 0;
  for (long i = 0; i < count; ++i) {
    struct stat before {}, after {};
    if (stat(folder, &before) != 0 || mkdir(inside.c_str(), 0777) != 0 ||
        stat(folder, &after) != 0 || rmdir(inside.c_str()) != 0) {
      std::perror("change-times");
      return 2;
    }
    if (before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
        before.st_ctim.tv_nsec == after.st_ctim.tv_nsec) {
      ++unseen;
    }
  }
  if (unseen == 0) return 0;
  std::printf("%ld of %ld changes kept the change time they followed\n", unseen, count);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "archive") == 0) return WriteArchive(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "one-file") == 0) return WriteOneFileArchive(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "names") == 0) return ListNames();
  if (argc == 5 && std::strcmp(argv[1], "exchange") == 0) {
    return Exchange(argv[2], argv[3], std::strtol(argv[4], nullptr, 10));
  }
  if (argc == 4 && std::strcmp(argv[1], "change-times") == 0) {
    return CheckChangeTimes(argv[2], std::strtol(argv[3], nullptr, 10));
  }
  std::fprintf(stderr,
               "usage: race_helper archive FILE | one-file FILE | names | exchange A B COUNT"
               " | change-times FOLDER COUNT\n");
  return 2;
}
