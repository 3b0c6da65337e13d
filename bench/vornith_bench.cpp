// Times vornith against the ordinary system tools that move the same bytes, and
// prints a table. Archives come from the fixture builder, made in a scratch folder
// that is removed afterwards. Each case alternates vornith with its baselines, the
// one that goes first moving on every round, so all see the same page-cache state;
// nothing is dropped from the cache. Outputs are removed between runs, untimed.
// Ratios are taken round by round and reported as their median and range.
//
//   vornith_bench PROGRAM SCRATCH [--case large|small|reexpand|group|scaling|hostile]...
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_archives.h"
#include "bench/measure.h"
#include "tests/support/archive_builder.h"

namespace fs = std::filesystem;

namespace {

// Rounds per case: odd, for a true median, and few enough for a few minutes in all.
constexpr int LARGE_ROUNDS = 9;
constexpr int SMALL_ROUNDS = 9;
constexpr int REEXPAND_ROUNDS = 9;
constexpr int GROUP_ROUNDS = 9;
constexpr int SCALING_ROUNDS = 5;
constexpr int HOSTILE_ROUNDS = 3;

// A hostile run that goes wrong is stopped rather than waited for, and what it
// writes is bounded, so the benchmark neither hangs nor fills the disk.
constexpr double HOSTILE_SECONDS = 60;
constexpr std::uint64_t HOSTILE_FILE_BYTES = 1024 * MIB;

constexpr std::size_t SMALL_COUNT = 20000;

// Three levels below the scratch folder, as a user's project folder would be.
constexpr const char* DEEP_FOLDER = "a/b/c";

std::string program_path;  // the vornith binary, absolute
std::string scratch;       // the scratch folder, absolute, ending in '/'
// Whether copy_file_range copies within the scratch folder: it sets the memory budget.
bool in_kernel_copy = false;

struct Sample {
  double seconds = 0;
  long peak_kib = 0;  // ru_maxrss of the child
  bool timed_out = false;
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "vornith_bench: %s\n", why.c_str());
  std::exit(1);
}

// A status other than 0 ends the benchmark: a failed run proves nothing. Only a
// run given a time cap may instead have been stopped by it.
Sample Checked(const Measured& run, const std::string& what) {
  if (!run.ok && !run.timed_out) Fail(what + " failed");
  return Sample{run.seconds, run.peak_kib, run.timed_out};
}

// Runs argv[0] (looked up in PATH) in scratch folder `in` with its standard output
// sent to `out` ("" for nowhere).
Sample RunTimed(const std::vector<std::string>& argv, const std::string& out, OutputMode mode,
                const std::string& in = "") {
  return Checked(RunMeasured(argv, scratch + in, out, mode), argv[0]);
}

Sample Quiet(const std::vector<std::string>& argv, const std::string& in = "") {
  return RunTimed(argv, "", OUTPUT_REPLACE, in);
}

// vornith's lines go to a log file, as they would to a redirected console. It runs
// in scratch folder `in`, against which `archive` and `folder` are resolved.
Sample Vornith(const std::string& option, const std::string& archive, const std::string& folder,
               const std::string& in = "", const RunLimits& limits = {}) {
  return Checked(RunMeasured({program_path, option, archive, folder}, scratch + in,
                             scratch + "vornith.log", OUTPUT_REPLACE, limits),
                 "vornith " + option + " " + archive);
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

std::uintmax_t LogBytes() {
  std::error_code ignored;
  const std::uintmax_t size = fs::file_size(scratch + "vornith.log", ignored);
  return ignored ? 0 : size;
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

// A copy of `archive` named `name`, already on disk: each group run starts from one.
void FreshCopy(const std::string& archive, const std::string& name) {
  fs::copy_file(scratch + archive, scratch + name, fs::copy_options::overwrite_existing);
  SyncDisks();
}

// Builds in a child process, so the benchmark's own memory stays small; the
// layout check guards the offsets StoredFiles works out for itself.
void MakeArchive(const std::string& relative, std::size_t count, std::size_t size) {
  if (!RunInChild([&] {
        const ArchiveBuilder archive = StoredFiles(count, size);
        return (count == 0 || archive.BlockOffset(static_cast<int>(count - 1)) + 32 ==
                                  DataOffset(count, size, count - 1)) &&
               WriteWholeFile(scratch + relative, archive.Build());
      })) {
    Fail("cannot write " + relative);
  }
}

void MakeHostileArchive(const std::string& relative) {
  if (!RunInChild([&] {
        const std::string bytes = HostileArchive().Build();
        return RunsOnToTheEnd(bytes) && WriteWholeFile(scratch + relative, bytes);
      })) {
    Fail("cannot write " + relative);
  }
}

void Expect(bool holds, const std::string& what) {
  if (!holds) Fail("check failed: " + what);
}

// One party of a comparison: its run prepares untimed, runs timed and cleans up
// untimed, returning the timed sample.
struct Side {
  std::string name;
  std::function<Sample()> run;
  std::vector<Sample> samples;
};

// Runs `rounds` rounds in each of which every side runs once; the side that goes
// first moves on by one each round, so each sees every place in the order. A side
// stopped by its time cap runs no more: a second stopped run would say nothing new.
void Alternate(const std::string& label, int rounds, const std::vector<Side*>& sides) {
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < sides.size(); ++turn) {
      Side* side = sides[(static_cast<std::size_t>(round) + turn) % sides.size()];
      if (!side->samples.empty() && side->samples.back().timed_out) continue;
      side->samples.push_back(side->run());
      std::fprintf(stderr, "%s: %s %.3f s%s\n", label.c_str(), side->name.c_str(),
                   side->samples.back().seconds,
                   side->samples.back().timed_out ? " (stopped by the time cap)" : "");
    }
  }
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  spread.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  spread.low = values.front();
  spread.high = values.back();
  return spread;
}

// The ratio of each round, ours over theirs, after dividing each side's time by its `per`.
std::vector<double> Ratios(const std::vector<Sample>& ours, const std::vector<Sample>& theirs,
                           double ours_per = 1, double theirs_per = 1) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
    ratios.push_back((ours[i].seconds / ours_per) / (theirs[i].seconds / theirs_per));
  }
  return ratios;
}

// One line of the table: vornith's samples against a baseline's from the same rounds.
struct Row {
  std::string name;
  std::vector<Sample> ours;
  std::vector<Sample> theirs;
  double target = 0;           // largest median ratio that meets the goal; 0: none
  std::uint64_t dir_size = 0;  // largest directory vornith loaded: part of the memory budget
  bool theirs_is_vornith = false;
  double ours_per = 1;  // each side's times are divided by these: entries, for a time per entry
  double theirs_per = 1;
};

std::vector<Row> table;
std::vector<std::string> notes;  // printed under the table

void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  notes.push_back(line);
}

void Large() {
  constexpr std::size_t COUNT = 4;
  constexpr std::size_t SIZE = 256 * MIB;
  MakeArchive("large.arc", COUNT, SIZE);
  // The files cp copies are vornith's own output, made once and untimed.
  Vornith("/e", "large.arc", "large-src");
  Expect(LogLines() == COUNT, "large expand wrote every file");
  std::vector<std::string> sources = EntryFiles("large-src", COUNT);
  for (const std::string& source : sources) Expect(fs::file_size(scratch + source) == SIZE, source);

  Side ours{"vornith", [] {
              const Sample sample = Vornith("/e", "large.arc", "out");
              Expect(LogLines() == COUNT, "large expand wrote every file");
              Clear("out");
              return sample;
            }, {}};
  Side cp{"cp", [&sources] {
            fs::create_directory(scratch + "out");
            std::vector<std::string> argv{"cp", "--"};
            argv.insert(argv.end(), sources.begin(), sources.end());
            argv.push_back("out/");
            const Sample sample = Quiet(argv);
            Clear("out");
            return sample;
          }, {}};
  // The limit: exactly the bytes vornith copies, from where they lie in the
  // archive, into fresh files, copied by the kernel alone.
  Side limit{"copy_file_range", [] {
               fs::create_directory(scratch + "out");
               const Sample sample = Checked(MeasureInChild([] {
                 for (std::size_t i = 0; i < COUNT; ++i) {
                   if (!CopyRangeByKernel(scratch + "large.arc", DataOffset(COUNT, SIZE, i), SIZE,
                                     scratch + EntryFile("out", i))) {
                     return false;
                   }
                 }
                 return true;
               }), "copy_file_range");
               Clear("out");
               return sample;
             }, {}};
  std::vector<Side*> sides{&ours, &cp};
  if (in_kernel_copy) sides.push_back(&limit);
  Alternate("large", LARGE_ROUNDS, sides);
  table.push_back(Row{"large 4 x 256 MiB vs cp", ours.samples, cp.samples, 1.10, DirSize(COUNT)});
  if (in_kernel_copy) {
    table.push_back(Row{"large vs copy_file_range limit", ours.samples, limit.samples, 0,
                        DirSize(COUNT)});
    Note("large: the limit copies the same %zu x %zu MiB by copy_file_range from the archive,"
         " where the first file's data begins at byte %llu (not page-aligned)",
         COUNT, SIZE / MIB, static_cast<unsigned long long>(DataOffset(COUNT, SIZE, 0)));
    const Spread cp_ratio = SpreadOf(Ratios(cp.samples, limit.samples));
    Note("large: cp against the same limit: %.2f (%.2f..%.2f)", cp_ratio.median, cp_ratio.low,
         cp_ratio.high);
  } else {
    Note("large: copy_file_range does not copy in the scratch folder; no limit measured");
  }
  Remove("large.arc");
  Clear("large-src");
}

// small.arc and, for tar, small.tar holding vornith's own output under the same
// three levels; made once for the small and re-expand cases.
void SmallFixtures() {
  if (fs::exists(scratch + "small.tar")) return;
  MakeArchive("small.arc", SMALL_COUNT, KIB);
  fs::create_directory(scratch + "small-src");
  Vornith("/e", "small.arc", std::string("small-src/") + DEEP_FOLDER);
  Expect(LogLines() == SMALL_COUNT, "small expand wrote every file");
  Quiet({"tar", "-cf", "small.tar", "-C", "small-src", "a"});
  Remove("small-src");
}

void Small() {
  SmallFixtures();
  Side ours{"vornith", [] {
              const Sample sample = Vornith("/e", "small.arc", DEEP_FOLDER);
              Expect(LogLines() == SMALL_COUNT, "small expand wrote every file");
              Clear("a");
              return sample;
            }, {}};
  Side tar{"tar -xf", [] {
             const Sample sample = Quiet({"tar", "-xf", "small.tar"});
             Expect(fs::is_regular_file(scratch + EntryFile(DEEP_FOLDER, SMALL_COUNT - 1)),
                    "tar output");
             Clear("a");
             return sample;
           }, {}};
  Alternate("small", SMALL_ROUNDS, {&ours, &tar});
  table.push_back(Row{"small 20000 x 1 KiB vs tar -xf", ours.samples, tar.samples, 0.90,
                      DirSize(SMALL_COUNT)});
}

// Each side expands once, untimed, into its own folder, then is timed expanding
// again over what it left there: vornith writes over its files, tar replaces its own.
void Reexpand() {
  SmallFixtures();
  const std::string last = EntryFile(DEEP_FOLDER, SMALL_COUNT - 1);
  const std::string last_bytes = Bytes(KIB, SMALL_COUNT);
  fs::create_directory(scratch + "again-vornith");
  fs::create_directory(scratch + "again-tar");
  Vornith("/e", "../small.arc", DEEP_FOLDER, "again-vornith");
  Expect(LogLines() == SMALL_COUNT, "first expand wrote every file");
  Quiet({"tar", "-xf", "../small.tar"}, "again-tar");
  SyncDisks();

  Side ours{"vornith", [&] {
              const Sample sample = Vornith("/e", "../small.arc", DEEP_FOLDER, "again-vornith");
              Expect(LogLines() == SMALL_COUNT && ReadWholeFile(scratch + "again-vornith/" + last) == last_bytes,
                     "re-expand wrote every file over its old one");
              SyncDisks();
              return sample;
            }, {}};
  Side tar{"tar -xf", [&] {
             const Sample sample = Quiet({"tar", "-xf", "../small.tar"}, "again-tar");
             Expect(ReadWholeFile(scratch + "again-tar/" + last) == last_bytes, "tar output");
             SyncDisks();
             return sample;
           }, {}};
  Alternate("re-expand", REEXPAND_ROUNDS, {&ours, &tar});
  table.push_back(Row{"re-expand 20000 over old vs tar -xf", ours.samples, tar.samples, 0.10,
                      DirSize(SMALL_COUNT)});
  Remove("again-vornith");
  Clear("again-tar");
}

void Group() {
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

  Side ours{"vornith", [&] {
              FreshCopy("group.arc", "grouped.arc");
              const Sample sample = Vornith("/p", "grouped.arc", "edited");
              Expect(LogLines() == COUNT && fs::file_size(scratch + "grouped.arc") == grown,
                     "group appended every file");
              return sample;
            }, {}};
  Side cat{"cat+sync", [&] {
             FreshCopy("group.arc", "appended.arc");
             std::vector<std::string> argv{"cat", "--"};
             argv.insert(argv.end(), files.begin(), files.end());
             Sample sample = RunTimed(argv, scratch + "appended.arc", OUTPUT_APPEND);
             sample.seconds += Quiet({"sync", "appended.arc"}).seconds;
             Expect(fs::file_size(scratch + "appended.arc") == original + COUNT * SIZE,
                    "cat appended");
             return sample;
           }, {}};
  Alternate("group", GROUP_ROUNDS, {&ours, &cat});
  table.push_back(Row{"group 1000 x 64 KiB vs cat+sync", ours.samples, cat.samples, 0.70,
                      DirSize(COUNT)});
  Remove("grouped.arc");
  Remove("appended.arc");
  Remove("group.arc");
  Clear("edited");
}

Side ExpandSide(const std::string& name, const std::string& archive, std::size_t count) {
  return Side{name, [archive, count] {
                const Sample sample = Vornith("/e", archive, DEEP_FOLDER);
                Expect(LogLines() == count, archive + " expand wrote every file");
                Clear("a");
                return sample;
              }, {}};
}

// The two sizes alternate like any other pair; the ratio is of time per entry.
void Scaling() {
  MakeArchive("scaling-10000.arc", 10000, KIB);
  MakeArchive("scaling-100000.arc", 100000, KIB);
  Side larger = ExpandSide("100000 entries", "scaling-100000.arc", 100000);
  Side smaller = ExpandSide("10000 entries", "scaling-10000.arc", 10000);
  Alternate("scaling", SCALING_ROUNDS, {&larger, &smaller});
  table.push_back(Row{"per entry 100000 vs 10000 entries", larger.samples, smaller.samples, 1.15,
                      DirSize(100000), true, 100000, 10000});
  Remove("scaling-10000.arc");
  Remove("scaling-100000.arc");
}

// The hostile directory against an ordinary archive of as many entries, for
// expand and for group; the group runs read the ordinary archive's expanded files.
void Hostile() {
  const std::size_t count = HostileCount();
  MakeHostileArchive("hostile.arc");
  MakeArchive("ordinary.arc", count, KIB);
  Vornith("/e", "ordinary.arc", "edited");
  Expect(LogLines() == count, "ordinary expand wrote every file");
  const RunLimits limits{HOSTILE_SECONDS, HOSTILE_FILE_BYTES};
  std::uintmax_t log_bytes[2] = {0, 0};  // largest log of a hostile expand and group
  std::size_t log_lines[2] = {0, 0};
  const auto logged = [&log_bytes, &log_lines](int operation) {
    log_bytes[operation] = std::max(log_bytes[operation], LogBytes());
    log_lines[operation] = std::max(log_lines[operation], LogLines());
  };

  Side hostile_expand{"run-on", [&] {
                        const Sample sample = Vornith("/e", "hostile.arc", DEEP_FOLDER, "", limits);
                        logged(0);
                        Clear("a");
                        return sample;
                      }, {}};
  Side ordinary_expand = ExpandSide("ordinary", "ordinary.arc", count);
  Alternate("hostile expand", HOSTILE_ROUNDS, {&hostile_expand, &ordinary_expand});
  table.push_back(Row{"hostile expand, run-on vs ordinary", hostile_expand.samples,
                      ordinary_expand.samples, 10, HOSTILE_DIR_BYTES, true});

  Side hostile_group{"run-on", [&] {
                       FreshCopy("hostile.arc", "grouped.arc");
                       const Sample sample = Vornith("/p", "grouped.arc", "edited", "", limits);
                       logged(1);
                       return sample;
                     }, {}};
  Side ordinary_group{"ordinary", [&] {
                        FreshCopy("ordinary.arc", "grouped.arc");
                        const Sample sample = Vornith("/p", "grouped.arc", "edited");
                        Expect(LogLines() == count, "ordinary group appended every file");
                        return sample;
                      }, {}};
  Alternate("hostile group", HOSTILE_ROUNDS, {&hostile_group, &ordinary_group});
  table.push_back(Row{"hostile group, run-on vs ordinary", hostile_group.samples,
                      ordinary_group.samples, 10, HOSTILE_DIR_BYTES, true});

  Note("hostile: %zu entries in a %u-byte directory, each name running on to its end; the"
       " ordinary archive has as many entries of 1 KiB",
       count, HOSTILE_DIR_BYTES);
  for (int operation = 0; operation < 2; ++operation) {
    Note("hostile %s output: %.1f MiB in %zu lines%s", operation == 0 ? "expand" : "group",
         static_cast<double>(log_bytes[operation]) / MIB, log_lines[operation],
         log_bytes[operation] >= HOSTILE_FILE_BYTES ? " (writes past the cap were refused)" : "");
  }
  Remove("grouped.arc");
  Remove("hostile.arc");
  Remove("ordinary.arc");
  Clear("edited");
}

std::vector<double> Times(const std::vector<Sample>& samples, double per) {
  std::vector<double> times;
  for (const Sample& sample : samples) times.push_back(sample.seconds / per);
  return times;
}

// "median (low..high) unit"; times per entry in microseconds.
std::string Figure(const std::vector<Sample>& samples, double per) {
  const bool per_entry = per > 1;
  const Spread spread = SpreadOf(Times(samples, per * (per_entry ? 1e-6 : 1)));
  char text[64];
  std::snprintf(text, sizeof text, per_entry ? "%.2f (%.2f..%.2f) us/entry" : "%.3f (%.3f..%.3f) s",
                spread.median, spread.low, spread.high);
  return text;
}

double Mib(long kib) { return static_cast<double>(kib) / 1024.0; }

void PrintRow(const Row& row) {
  const bool stopped = std::any_of(row.ours.begin(), row.ours.end(),
                                   [](const Sample& sample) { return sample.timed_out; });
  std::string ours = Figure(row.ours, row.ours_per);
  std::string theirs = row.theirs.empty() ? "" : Figure(row.theirs, row.theirs_per);
  char ratio_text[64] = "";
  bool met = false;
  if (stopped) {
    // All that is known is a lower bound, against the baseline's slowest run.
    double slowest = 0;
    for (const Sample& sample : row.theirs) slowest = std::max(slowest, sample.seconds);
    ours = "> " + std::to_string(static_cast<int>(HOSTILE_SECONDS)) + " s (stopped)";
    std::snprintf(ratio_text, sizeof ratio_text, "> %.1f", HOSTILE_SECONDS / slowest);
  } else if (!row.theirs.empty()) {
    const Spread spread = SpreadOf(Ratios(row.ours, row.theirs, row.ours_per, row.theirs_per));
    std::snprintf(ratio_text, sizeof ratio_text, "%.2f (%.2f..%.2f)", spread.median, spread.low,
                  spread.high);
    met = spread.median <= row.target;
  }
  char target_text[16] = "-";
  if (row.target > 0) std::snprintf(target_text, sizeof target_text, "<=%.2f", row.target);

  long peak_kib = 0;
  for (const Sample& sample : row.ours) peak_kib = std::max(peak_kib, sample.peak_kib);
  if (row.theirs_is_vornith) {
    for (const Sample& sample : row.theirs) peak_kib = std::max(peak_kib, sample.peak_kib);
  }
  const double memory_limit =
      (in_kernel_copy ? 8.0 : 72.0) + static_cast<double>(row.dir_size) / MIB;
  std::printf("%-36s %-30s %-30s %-19s %-6s %-6s %7.1f %7.1f %s\n", row.name.c_str(), ours.c_str(),
              theirs.c_str(), ratio_text, target_text,
              row.target > 0 ? (met ? "met" : "MISSED") : "-", Mib(peak_kib), memory_limit,
              Mib(peak_kib) <= memory_limit ? "met" : "MISSED");
}

// Whether the kernel copies between files of the scratch folder by itself, from an
// unaligned offset as vornith would.
bool InKernelCopyServes() {
  const std::string bytes = Bytes(64 * KIB, 7);
  const bool served = WriteWholeFile(scratch + "probe.src", bytes) &&
                      CopyRangeByKernel(scratch + "probe.src", 140, 32 * KIB, scratch + "probe.dst") &&
                      ReadWholeFile(scratch + "probe.dst") == bytes.substr(140, 32 * KIB);
  Remove("probe.src");
  Remove("probe.dst");
  return served;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::pair<std::string, void (*)()>> all_cases{
      {"large", Large},     {"small", Small},     {"reexpand", Reexpand},
      {"group", Group},     {"scaling", Scaling}, {"hostile", Hostile}};
  std::set<std::string> cases;
  bool usable = argc >= 3 && argc % 2 == 1;
  for (int i = 3; usable && i + 1 < argc; i += 2) {
    usable = std::strcmp(argv[i], "--case") == 0 &&
             std::any_of(all_cases.begin(), all_cases.end(),
                         [&](const auto& known) { return known.first == argv[i + 1]; });
    if (usable) cases.insert(argv[i + 1]);
  }
  if (!usable) {
    std::fprintf(stderr,
                 "usage: vornith_bench PROGRAM SCRATCH"
                 " [--case large|small|reexpand|group|scaling|hostile]...\n");
    return 2;
  }
  program_path = fs::absolute(argv[1]).string();
  fs::create_directories(argv[2]);
  scratch = fs::canonical(argv[2]).string() + "/";
  in_kernel_copy = InKernelCopyServes();

  for (const auto& [name, run] : all_cases) {
    if (cases.empty() || cases.count(name)) run();
  }
  Remove("small.arc");
  Remove("small.tar");
  Remove("vornith.log");

  std::printf("\nscratch folder: %s (output folder of small and scaling: %s below it;"
              " of re-expand: %s below again-vornith/ and again-tar/)\n",
              scratch.c_str(), DEEP_FOLDER, DEEP_FOLDER);
  std::printf("figures: median (lowest..highest) over the rounds; ratios are taken round by round\n");
  std::printf("%-36s %-30s %-30s %-19s %-6s %-6s %7s %7s %s\n", "case", "vornith", "baseline",
              "ratio", "target", "time", "RSS MiB", "limit", "memory");
  for (const Row& row : table) PrintRow(row);
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  std::printf("memory: peak RSS is ru_maxrss of the vornith runs, the largest of their rounds;"
              " limit %s MiB + dir_size (copy_file_range %s in the scratch folder).\n"
              "What a child can inherit into it from this benchmark is bounded by the"
              " benchmark's own peak, %.1f MiB\n",
              in_kernel_copy ? "8" : "72", in_kernel_copy ? "copies" : "does not copy",
              Mib(OwnPeakKib()));
  return 0;
}
