// Times vornith against the ordinary system tools that move the same bytes, and
// prints a table. Archives come from the fixture builder, made in a scratch folder
// that is removed afterwards. Each case alternates vornith with its baseline, the
// one that goes first swapping every round, so both see the same page-cache state;
// nothing is dropped from the cache. Outputs are removed between runs, untimed.
//
//   vornith_bench PROGRAM SCRATCH [--case large|small|group|scaling]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/measure.h"
#include "tests/support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t KIB = 1024;
constexpr std::size_t MIB = 1024 * KIB;

// Rounds per case: odd, for a true median, and few enough for a few minutes in all.
constexpr int LARGE_ROUNDS = 9;
constexpr int SMALL_ROUNDS = 9;
constexpr int GROUP_ROUNDS = 9;
constexpr int SCALING_SMALLER_ROUNDS = 5;
constexpr int SCALING_LARGER_ROUNDS = 3;

// Three levels below the scratch folder, as a user's project folder would be.
constexpr const char* DEEP_FOLDER = "a/b/c";

std::string program_path;  // the vornith binary, absolute
std::string scratch;       // the scratch folder, absolute, ending in '/'

struct Sample {
  double seconds = 0;
  long peak_kib = 0;  // ru_maxrss of the child
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "vornith_bench: %s\n", why.c_str());
  std::exit(1);
}

// Runs argv[0] (looked up in PATH) in the scratch folder with its standard output
// sent to `out` ("" for nowhere). A status other than 0 ends the benchmark: a
// failed run proves nothing.
Sample RunTimed(const std::vector<std::string>& argv, const std::string& out, OutputMode mode) {
  const Measured run = RunMeasured(argv, scratch, out, mode);
  if (!run.ok) Fail(argv[0] + " failed");
  return Sample{run.seconds, run.peak_kib};
}

Sample Quiet(const std::vector<std::string>& argv) { return RunTimed(argv, "", OUTPUT_REPLACE); }

// vornith's lines go to a log file, as they would to a redirected console.
Sample Vornith(const std::string& option, const std::string& archive, const std::string& folder) {
  return RunTimed({program_path, option, archive, folder}, scratch + "vornith.log",
                  OUTPUT_REPLACE);
}

// Counted in pieces: a child's ru_maxrss starts from what its parent held when it
// forked, so the benchmark itself never holds much (see OwnPeakKib).
std::size_t LogLines() {
  std::FILE* log = std::fopen((scratch + "vornith.log").c_str(), "rb");
  if (log == nullptr) return 0;
  char piece[64 * KIB];
  std::size_t lines = 0;
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, log)) > 0;) {
    lines += static_cast<std::size_t>(std::count(piece, piece + got, '\n'));
  }
  std::fclose(log);
  return lines;
}

void Remove(const std::string& relative) {
  std::error_code ignored;
  fs::remove_all(scratch + relative, ignored);
}

// Removes a run's output and lets the file system settle (flushing, not dropping,
// the cache), so no run pays for the one before it.
void Clear(const std::string& relative) {
  Remove(relative);
  SyncDisks();
}

// A deterministic filler that no file system could shortcut.
std::string Bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t at = 0; at < size; at += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&bytes[at], &state, std::min<std::size_t>(8, size - at));
  }
  return bytes;
}

// An archive of `count` stored files of `size` bytes, one entry each, under
// sixteen base names (the entry's position keeps the files apart).
ArchiveBuilder StoredFiles(std::size_t count, std::size_t size) {
  ArchiveBuilder archive;
  for (int i = 0; i < 16; ++i) archive.names.push_back("FILE" + std::to_string(i));
  archive.exts = {"", "DAT"};
  // Offsets are laid out here rather than by AddEntry, whose lookup is linear per entry.
  const std::uint32_t dir_size = archive.FirstEntryPos() + static_cast<std::uint32_t>(8 * count);
  for (std::size_t i = 0; i < count; ++i) {
    archive.AddBlock(Bytes(size, i + 1));
    archive.AddRawEntry(static_cast<std::uint16_t>(i % 16), 1,
                        dir_size + static_cast<std::uint32_t>(i * (32 + size)));
  }
  if (count > 0 && archive.BlockOffset(static_cast<int>(count - 1)) != archive.entries.back().raw_offset) {
    Fail("archive layout mismatch");
  }
  return archive;
}

std::uint32_t DirSize(std::size_t count) {
  return StoredFiles(0, 0).FirstEntryPos() + static_cast<std::uint32_t>(8 * count);
}

// Builds in a child process, so the benchmark's own memory stays small.
void MakeArchive(const std::string& relative, std::size_t count, std::size_t size) {
  if (!RunInChild([&] { return WriteWholeFile(scratch + relative, StoredFiles(count, size).Build()); })) {
    Fail("cannot write " + relative);
  }
}

// The file vornith names for entry `index` of a StoredFiles archive.
std::string EntryFile(const std::string& folder, std::size_t index) {
  const std::uint32_t first = StoredFiles(0, 0).FirstEntryPos();
  char name[64];
  std::snprintf(name, sizeof name, "%04X_FILE%zu.DAT", static_cast<unsigned>(first + 8 * index),
                index % 16);
  return folder + "/" + name;
}

// The entry files of a `count`-entry archive in the order vornith handles them.
std::vector<std::string> EntryFiles(const std::string& folder, std::size_t count) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < count; ++i) files.push_back(EntryFile(folder, i));
  return files;
}

void Expect(bool holds, const std::string& what) {
  if (!holds) Fail("check failed: " + what);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Result {
  std::string name;
  std::vector<double> vornith;
  std::vector<double> baseline;
  long peak_kib = 0;
  std::size_t count = 0;  // entries in the archive
};

// Runs `rounds` rounds of the pair; `vornith_run` and `baseline_run` each prepare
// untimed, run timed and clean up untimed, returning the timed sample.
void Alternate(int rounds, Result* result, const std::function<Sample()>& vornith_run,
               const std::function<Sample()>& baseline_run) {
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (round % 2 == 0)) {
        const Sample sample = vornith_run();
        result->vornith.push_back(sample.seconds);
        result->peak_kib = std::max(result->peak_kib, sample.peak_kib);
        std::fprintf(stderr, "%s: vornith %.3f s\n", result->name.c_str(), sample.seconds);
      } else if (baseline_run) {
        result->baseline.push_back(baseline_run().seconds);
        std::fprintf(stderr, "%s: baseline %.3f s\n", result->name.c_str(),
                     result->baseline.back());
      }
    }
  }
}

Result Large() {
  constexpr std::size_t COUNT = 4;
  constexpr std::size_t SIZE = 256 * MIB;
  MakeArchive("large.arc", COUNT, SIZE);
  // The files cp copies are vornith's own output, made once and untimed.
  Vornith("/e", "large.arc", "large-src");
  Expect(LogLines() == COUNT, "large expand wrote every file");
  std::vector<std::string> sources = EntryFiles("large-src", COUNT);
  for (const std::string& source : sources) Expect(fs::file_size(scratch + source) == SIZE, source);

  Result result{"large  4 x 256 MiB  vs cp", {}, {}, 0, COUNT};
  Alternate(
      LARGE_ROUNDS, &result,
      [] {
        const Sample sample = Vornith("/e", "large.arc", "out");
        Clear("out");
        return sample;
      },
      [&sources] {
        fs::create_directory(scratch + "out");
        std::vector<std::string> argv{"cp", "--"};
        argv.insert(argv.end(), sources.begin(), sources.end());
        argv.push_back("out/");
        const Sample sample = Quiet(argv);
        Clear("out");
        return sample;
      });
  Remove("large.arc");
  Clear("large-src");
  return result;
}

Result Small() {
  constexpr std::size_t COUNT = 20000;
  MakeArchive("small.arc", COUNT, KIB);
  // tar's archive holds vornith's own output under the same three levels.
  fs::create_directory(scratch + "small-src");
  Vornith("/e", "small.arc", std::string("small-src/") + DEEP_FOLDER);
  Expect(LogLines() == COUNT, "small expand wrote every file");
  Quiet({"tar", "-cf", "small.tar", "-C", "small-src", "a"});
  Remove("small-src");

  Result result{"small  20000 x 1 KiB  vs tar -xf", {}, {}, 0, COUNT};
  Alternate(
      SMALL_ROUNDS, &result,
      [] {
        const Sample sample = Vornith("/e", "small.arc", DEEP_FOLDER);
        Expect(LogLines() == COUNT, "small expand wrote every file");
        Clear("a");
        return sample;
      },
      [] {
        const Sample sample = Quiet({"tar", "-xf", "small.tar"});
        Expect(fs::is_regular_file(scratch + EntryFile(DEEP_FOLDER, COUNT - 1)), "tar output");
        Clear("a");
        return sample;
      });
  Remove("small.arc");
  Remove("small.tar");
  return result;
}

Result Group() {
  constexpr std::size_t COUNT = 1000;
  constexpr std::size_t SIZE = 64 * KIB;
  MakeArchive("group.arc", COUNT, SIZE);
  Vornith("/e", "group.arc", "edited");
  const std::vector<std::string> files = EntryFiles("edited", COUNT);
  for (std::size_t i = 0; i < files.size(); ++i) {
    Expect(WriteWholeFile(scratch + files[i], Bytes(SIZE, 1000000 + i)), "edit " + files[i]);
  }
  const std::uintmax_t original = fs::file_size(scratch + "group.arc");
  const std::uintmax_t grown = original + COUNT * (32 + SIZE);

  // Each run starts from a fresh copy of the archive, already on disk.
  const auto fresh_copy = [](const std::string& name) {
    fs::copy_file(scratch + "group.arc", scratch + name, fs::copy_options::overwrite_existing);
    SyncDisks();
  };
  Result result{"group  1000 x 64 KiB  vs cat+sync", {}, {}, 0, COUNT};
  Alternate(
      GROUP_ROUNDS, &result,
      [&] {
        fresh_copy("grouped.arc");
        const Sample sample = Vornith("/p", "grouped.arc", "edited");
        Expect(LogLines() == COUNT && fs::file_size(scratch + "grouped.arc") == grown,
               "group appended every file");
        return sample;
      },
      [&] {
        fresh_copy("appended.arc");
        std::vector<std::string> argv{"cat", "--"};
        argv.insert(argv.end(), files.begin(), files.end());
        Sample sample = RunTimed(argv, scratch + "appended.arc", OUTPUT_APPEND);
        sample.seconds += Quiet({"sync", "appended.arc"}).seconds;
        Expect(fs::file_size(scratch + "appended.arc") == original + COUNT * SIZE, "cat appended");
        return sample;
      });
  Remove("grouped.arc");
  Remove("appended.arc");
  Remove("group.arc");
  Clear("edited");
  return result;
}

Result Scaling(std::size_t count, int rounds) {
  MakeArchive("scaling.arc", count, KIB);
  Result result{"scaling  " + std::to_string(count) + " x 1 KiB", {}, {}, 0, count};
  Alternate(
      rounds, &result,
      [count] {
        const Sample sample = Vornith("/e", "scaling.arc", DEEP_FOLDER);
        Expect(LogLines() == count, "scaling expand wrote every file");
        Clear("a");
        return sample;
      },
      nullptr);
  Remove("scaling.arc");
  return result;
}

double Mib(long kib) { return static_cast<double>(kib) / 1024.0; }

// One table line; `target` is the largest ratio that meets the goal (0: none).
void PrintLine(const Result& result, double target) {
  const double ours = Median(result.vornith);
  const double memory_limit = 64.0 + static_cast<double>(DirSize(result.count)) / MIB + 8.0;
  std::printf("%-36s %9.3f s", result.name.c_str(), ours);
  if (!result.baseline.empty()) {
    const double theirs = Median(result.baseline);
    const double ratio = ours / theirs;
    std::printf(" %9.3f s %6.2f  <=%4.2f %-4s", theirs, ratio, target, ratio <= target ? "met" : "MISS");
  } else {
    std::printf(" %11s %6s  %5s %-4s", "", "", "", "");
  }
  std::printf(" %8.1f MiB %7.1f MiB %s\n", Mib(result.peak_kib), memory_limit,
              Mib(result.peak_kib) <= memory_limit ? "met" : "MISS");
}

}  // namespace

int main(int argc, char** argv) {
  const std::set<std::string> all_cases{"large", "small", "group", "scaling"};
  std::set<std::string> cases;
  bool usable = argc >= 3 && argc % 2 == 1;
  for (int i = 3; usable && i + 1 < argc; i += 2) {
    usable = std::strcmp(argv[i], "--case") == 0 && all_cases.count(argv[i + 1]) == 1;
    if (usable) cases.insert(argv[i + 1]);
  }
  if (!usable) {
    std::fprintf(stderr, "usage: vornith_bench PROGRAM SCRATCH [--case large|small|group|scaling]...\n");
    return 2;
  }
  if (cases.empty()) cases = all_cases;
  program_path = fs::absolute(argv[1]).string();
  fs::create_directories(argv[2]);
  scratch = fs::canonical(argv[2]).string() + "/";

  std::vector<std::pair<Result, double>> rows;
  if (cases.count("large")) rows.emplace_back(Large(), 1.2);
  if (cases.count("small")) rows.emplace_back(Small(), 1.0);
  if (cases.count("group")) rows.emplace_back(Group(), 1.2);
  std::vector<Result> scaling;
  if (cases.count("scaling")) {
    scaling.push_back(Scaling(10000, SCALING_SMALLER_ROUNDS));
    scaling.push_back(Scaling(100000, SCALING_LARGER_ROUNDS));
  }
  Remove("vornith.log");

  std::printf("\nscratch folder: %s (output folder of small and scaling: %s below it)\n",
              scratch.c_str(), DEEP_FOLDER);
  std::printf("%-36s %11s %11s %6s  %-10s %12s %11s\n", "case", "vornith", "baseline", "ratio",
              "target", "peak RSS", "RSS limit");
  for (const auto& [result, target] : rows) PrintLine(result, target);
  for (const Result& result : scaling) PrintLine(result, 0);
  if (scaling.size() == 2) {
    double per_entry[2];
    for (int i = 0; i < 2; ++i) {
      per_entry[i] = Median(scaling[i].vornith) / static_cast<double>(scaling[i].count) * 1e6;
      std::printf("%-36s %9.2f us per entry\n", scaling[i].name.c_str(), per_entry[i]);
    }
    const double ratio = per_entry[1] / per_entry[0];
    std::printf("%-36s %6.2f  <=1.20 %s\n", "scaling  per entry 100000 / 10000", ratio,
                ratio <= 1.2 ? "met" : "MISS");
  }
  std::printf("peak RSS: ru_maxrss of the vornith run, largest of its rounds; what a child can\n"
              "inherit into it from this benchmark is bounded by the benchmark's own peak, %.1f MiB\n",
              Mib(OwnPeakKib()));
  return 0;
}
