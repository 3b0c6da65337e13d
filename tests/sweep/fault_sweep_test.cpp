// The fault sweep: the real Linux program, on a small archive, made to fail at
// each system call it makes (strace's fault injection, one call and one error
// per run), given a short result at each call that moves file bytes, and made
// to lose a file at each close that reports a failed write-back (the preload
// library beside this file). After every run the README's promises are checked
// against what the run printed, its status and what it left on disk.
//
// The calls are not listed here: a clean traced run of each operation names
// them, so the sweep follows the OS layer wherever it goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "tests/support/archive_builder.h"
#include "tests/support/process.h"

extern char** environ;

namespace {

// ---------------------------------------------------------------- the fixture

// Sizes where copying changes pace: nothing, a few bytes, one byte short of the
// 64 KiB the layer reads ahead, one byte past a 128 KiB write piece, and a file
// of a few MiB. (The 64 MiB copy chunk itself is crossed in the e2e tests; a
// file that large in every run would take the sweep far past its minute.)
const std::size_t SIZES[] = {0, 5, 64 * 1024 - 1, 128 * 1024 + 1, 3 * 1024 * 1024 + 7};
const char* const NAMES[] = {"EMPTY", "FEW", "AHEAD", "PIECES", "LARGE"};

// Bytes that differ at every position and from file to file, so a byte copied
// from the wrong place or left from an older file shows.
std::string Pattern(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct Stored {
  std::string file;    // its name in the folder
  std::string bytes;   // what the archive holds
  std::string older;   // what an older version of the archive held
  std::string edited;  // what the folder holds when it is grouped
  std::string opaque;  // the 24 opaque bytes of its block header
};

struct Fixture {
  std::string archive;
  std::string older_archive;  // the same entries with other, mostly longer, bytes
  std::uint32_t dir_size = 0;
  std::uint32_t first_entry = 0;
  std::vector<Stored> stored;
};

const Fixture& TheFixture() {
  static const Fixture fixture = [] {
    Fixture made;
    ArchiveBuilder archive, older;
    archive.exts = older.exts = {"", "DAT"};
    const std::size_t count = sizeof SIZES / sizeof SIZES[0];
    for (std::size_t i = 0; i < count; ++i) {
      archive.names.push_back(NAMES[i]);
      older.names.push_back(NAMES[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      Stored stored;
      stored.file = EntryFileName(archive.EntryPos(i), NAMES[i], "DAT");
      const auto seed = static_cast<std::uint32_t>(i);
      stored.bytes = Pattern(SIZES[i], seed);
      // Longer than the new bytes, so a cut that does not happen leaves a tail;
      // the few bytes' older file is shorter, so it is written past its end.
      stored.older = Pattern(i == 1 ? 3 : SIZES[i] + 4099, seed + 100);
      stored.edited = Pattern(i == 0 ? 9 : SIZES[i] + i, seed + 200);
      stored.opaque = "opaque-of-" + std::string(NAMES[i]) + "-block";
      stored.opaque.resize(24, '#');
      const auto index = static_cast<std::uint16_t>(i);
      archive.AddEntry(index, 1, archive.AddBlock(stored.bytes, stored.opaque));
      older.AddEntry(index, 1, older.AddBlock(stored.older, stored.opaque));
      made.stored.push_back(stored);
    }
    made.archive = archive.Build();
    made.older_archive = older.Build();
    made.first_entry = archive.FirstEntryPos();
    made.dir_size = made.first_entry + 8 * static_cast<std::uint32_t>(count);
    return made;
  }();
  return fixture;
}

// ---------------------------------------------------------------- running

struct Outcome {
  int status = -1;  // exit status; 128 + the signal when killed
  std::string output;
  std::string errors;
  bool timed_out = false;
};

constexpr int RUN_SECONDS = 60;

// Runs `command` in `folder` with `environment` added to this process's own.
// A run that outlives RUN_SECONDS is killed with its whole process group.
Outcome Spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
              const std::string& folder) {
  Outcome outcome;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return outcome;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return outcome;
  }
  std::vector<char*> argv, envp;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // A variable given here takes the place of one of the same name.
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string_view inherited(*at);
    const bool replaced =
        std::any_of(environment.begin(), environment.end(), [&](const auto& word) {
          return inherited.substr(0, inherited.find('=') + 1) == word.substr(0, word.find('=') + 1);
        });
    if (!replaced) envp.push_back(*at);
  }
  for (const std::string& word : environment) envp.push_back(const_cast<char*>(word.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  close(err[1]);
  if (spawned == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_SECONDS);
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&outcome.output, &outcome.errors};
    int open_ends = 2;
    while (open_ends > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) {
        outcome.timed_out = true;
        kill(-pid, SIGKILL);
        break;
      }
      if (poll(ends, 2, static_cast<int>(left)) < 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (ends[i].fd < 0 || ends[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          into[i]->append(buffer, static_cast<std::size_t>(got));
        } else {
          ends[i].fd = -1;
          --open_ends;
        }
      }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out[0]);
  close(err[0]);
  return outcome;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The environment every run of the program gets. A sanitized build's runtime
// must let the preload library come first and give a failed allocation back to
// the program; leak checking cannot work under a tracer; reports stay
// unsymbolized, as a symbolizer started for each failing run would take the
// sweep far past its minute.
const std::vector<std::string> BASE_ENVIRONMENT = {
    "ASAN_OPTIONS=verify_asan_link_order=0:allocator_may_return_null=1:detect_leaks=0:"
    "symbolize=0"};

std::string ReadText(const std::string& path) { return ReadWholeFile(path).value_or(""); }

// The names of the system calls in a trace strace wrote, in order.
std::vector<std::string> CallsIn(const std::string& trace) {
  std::vector<std::string> calls;
  std::stringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t at = line.find_first_not_of("0123456789");
    at = line.find_first_not_of(' ', at == std::string::npos ? 0 : at);
    if (at == std::string::npos) continue;
    std::size_t end = at;
    while (end < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
      ++end;
    }
    // "<... resumed>", "+++ exited", "--- SIGCHLD" and the like are no new calls.
    if (end <= at || end >= line.size() || line[end] != '(') continue;
    std::string call = line.substr(at, end - at);
    // The one-threaded program makes neither; the sanitizer's leak check at
    // exit spins on them a number of times no two runs share, so a fault
    // aimed at one of them may never come.
    if (call == "sched_yield" || call == "futex") continue;
    calls.push_back(std::move(call));
  }
  return calls;
}

// ---------------------------------------------------------------- faults

// In a sanitized build the sanitizer's runtime makes every memory map itself,
// as many as the environment it starts in leads it to, and stops the process
// when one fails: the program never sees those calls, and a fault aimed at
// one of them may never come. Elsewhere they are the C library's, made for
// the program, and each is tried.
bool SanitizerMaps(const std::string& call) {
#if defined(__SANITIZE_ADDRESS__)
  return call == "mmap" || call == "munmap" || call == "mprotect" || call == "madvise";
#else
  static_cast<void>(call);
  return false;
#endif
}

enum Operation { EXPAND, REEXPAND, GROUP };

// Errors each call is made to fail with: the plain failure, a full disk, an
// interrupted call, a refusal, and the error by which a kernel says it cannot
// do this between these files (a call that has another way takes it).
const char* const ERRORS[] = {"EIO", "ENOSPC", "EINTR", "EPERM", "EXDEV"};

struct Fault {
  bool traced = true;   // failed by strace; else made by the preload library
  std::string call;     // the system call, or the library function
  long occurrence = 0;  // which of its calls in the run, from 1
  std::string how;      // the error (or errors, in a report), or "short", "cut", "lost"

  std::string Describe() const {
    return call + " #" + std::to_string(occurrence) +
           (traced          ? " fails with " + how
            : how == "cut"  ? " stops short and the file ends there"
            : how == "lost" ? " fails and the file loses what was written since its last flush"
                            : " stops short");
  }
};

// A worker's folder, put back before every run into the state the operation
// starts from: a.arc and old.arc for expand, g.arc and the edited files in in/
// for group.
class Scene {
 public:
  Scene(Operation operation, std::string tool, std::string strace, std::string preload)
      : operation_(operation),
        tool_(std::move(tool)),
        strace_(std::move(strace)),
        preload_(std::move(preload)),
        folder_(NewTempFolder()) {
    const Fixture& fixture = TheFixture();
    WriteWholeFile(folder_ + "a.arc", fixture.archive);
    WriteWholeFile(folder_ + "old.arc", fixture.older_archive);
    std::filesystem::create_directory(folder_ + "in");
    for (const Stored& stored : fixture.stored)
      WriteWholeFile(folder_ + "in/" + stored.file, stored.edited);
  }
  ~Scene() { RemoveTree(folder_); }

  bool Ready() const { return folder_.size() > 1; }
  const std::string& Folder() const { return folder_; }

  // Puts the folder back; false (with `problem` set) when that failed.
  bool Prepare(std::string* problem) {
    std::filesystem::remove_all(folder_ + "out");
    bool ok = true;
    if (operation_ == REEXPAND) {
      // What an expand of the older archive leaves (the sweep checks that once),
      // written directly: far faster than a run each time.
      ok = std::filesystem::create_directory(folder_ + "out");
      for (const Stored& stored : TheFixture().stored) {
        ok = ok && WriteWholeFile(folder_ + "out/" + stored.file, stored.older);
      }
    }
    if (operation_ == GROUP) ok = WriteWholeFile(folder_ + "g.arc", TheFixture().archive);
    if (!ok) *problem = "cannot put the folder back";
    return ok;
  }

  // What Snapshot() gives right after Prepare().
  std::map<std::string, std::string> Before() const {
    std::map<std::string, std::string> files;
    const Fixture& fixture = TheFixture();
    for (const Stored& stored : fixture.stored) {
      if (operation_ == REEXPAND) files["out/" + stored.file] = stored.older;
      if (operation_ == GROUP) files["in/" + stored.file] = stored.edited;
    }
    return files;
  }

  // Expands the older archive as a user would have before the re-expand.
  Outcome ExpandOlder() {
    return Spawn({tool_, "/e", "old.arc", "out"}, BASE_ENVIRONMENT, folder_);
  }

  std::vector<std::string> Arguments() const {
    if (operation_ == GROUP) return {tool_, "/p", "g.arc", "in"};
    return {tool_, "/e", "a.arc", "out"};
  }

  // Runs the operation behind `prefix` (a tracer, or nothing) with
  // `environment` added to the base one.
  Outcome Launch(std::vector<std::string> prefix, const std::vector<std::string>& environment) {
    const std::vector<std::string> arguments = Arguments();
    prefix.insert(prefix.end(), arguments.begin(), arguments.end());
    std::vector<std::string> full = BASE_ENVIRONMENT;
    full.insert(full.end(), environment.begin(), environment.end());
    return Spawn(prefix, full, folder_);
  }

  // Where a traced or preloaded run leaves its log.
  std::string Log() const { return folder_ + "fault.log"; }

  // The operation with `fault` made to happen; `happened` says whether it did.
  Outcome LaunchWith(const Fault& fault, bool* happened) {
    std::filesystem::remove(Log());
    Outcome outcome;
    if (fault.traced) {
      outcome = Launch({strace_, "-f", "-qq", "-o", Log(), "-e", "trace=" + fault.call, "-e",
                        "inject=" + fault.call + ":error=" + fault.how +
                            ":when=" + std::to_string(fault.occurrence),
                        "--"},
                       {});
    } else {
      outcome = Launch({}, {"LD_PRELOAD=" + preload_, "VORNITH_SWEEP_LOG=" + Log(),
                            "VORNITH_SWEEP_FAULT=" + fault.call + ":" +
                                std::to_string(fault.occurrence) + ":" + fault.how});
    }
    const std::string log = ReadText(Log());
    *happened = log.find(fault.traced ? "(INJECTED)" : "applied\n") != std::string::npos;
    return outcome;
  }

  // What broke of the README's promises, or "" when all held.
  std::string Check(const Outcome& outcome) const;

  // The files below the operation's folder (out/ or in/), by their path from
  // the worker's folder.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    const std::string out = folder_ + (operation_ == GROUP ? "in" : "out");
    if (!std::filesystem::exists(out)) return files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(out)) {
      const std::string path = item.path().string();
      files[path.substr(folder_.size())] = item.is_regular_file() ? ReadText(path) : "(folder)";
    }
    return files;
  }

  std::string EntryPath(std::size_t i) const {
    return folder_ + (operation_ == GROUP ? "in/" : "out/") + TheFixture().stored[i].file;
  }

 private:
  std::string CheckLines(const Outcome& outcome, std::vector<bool>* done) const;
  std::string CheckExpand(const std::vector<bool>& done) const;
  std::string CheckGroup(const Outcome& outcome, const std::vector<bool>& done) const;

  Operation operation_;
  std::string tool_, strace_, preload_;
  std::string folder_;
};

// Every line is an entry's path or one of the README's messages; each entry
// has at most one line, in directory order; the status fits the last line.
std::string Scene::CheckLines(const Outcome& outcome, std::vector<bool>* done) const {
  const Fixture& fixture = TheFixture();
  const std::size_t count = fixture.stored.size();
  done->assign(count, false);
  if (outcome.timed_out) return "did not end within " + std::to_string(RUN_SECONDS) + " s";
  if (outcome.status != 0 && outcome.status != 5 && outcome.status != 255) {
    return "ended with status " + std::to_string(outcome.status) + " " + outcome.errors;
  }
  if (!outcome.output.empty() && outcome.output.back() != '\n') return "its last line is cut";
  const std::string arc = folder_ + (operation_ == GROUP ? "g.arc" : "a.arc");
  const std::set<std::string> abandoning = {
      "Error reading from file in Copy...", "Error writing to file in Copy...",
      operation_ == GROUP ? "Can't update file " + arc : "(none)"};
  const std::vector<std::string> arguments = Arguments();
  const std::set<std::string> refusing = {
      "Can't resolve path " + arguments[2],
      "Can't resolve path " + arguments[3],
      "Can't open dir file " + arc,
      "Damaged dir file " + arc,
      "Can't allocate copy buffer",
      operation_ == GROUP ? "Can't update file " + arc : "(none)"};
  const std::vector<std::string> entry_messages =
      operation_ == GROUP ? std::vector<std::string>{"Can't group file "}
                          : std::vector<std::string>{"Can't create file ", "Can't read block of "};
  std::vector<std::string> lines;
  std::stringstream text(outcome.output);
  for (std::string line; std::getline(text, line);) lines.push_back(line);

  std::vector<bool> seen(count, false);
  long last_entry = -1;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const bool last = n + 1 == lines.size();
    if (last && outcome.status == 5 && abandoning.count(line) != 0) continue;
    if (last && outcome.status == 255 && lines.size() == 1 && refusing.count(line) != 0) continue;
    // Group that cannot open its folder says so alone and leaves the archive
    // alone (CheckGroup sees the old directory).
    if (operation_ == GROUP && outcome.status == 0 && lines.size() == 1 &&
        line == "Can't open folder " + folder_ + "in/") {
      continue;
    }
    long entry = -1;
    for (std::size_t i = 0; i < count && entry < 0; ++i) {
      if (line == EntryPath(i)) {
        entry = static_cast<long>(i);
        (*done)[i] = true;
      }
      for (const std::string& message : entry_messages) {
        if (line == message + EntryPath(i)) entry = static_cast<long>(i);
      }
    }
    if (entry < 0)
      return "printed \"" + line + "\", no line a run with status " +
             std::to_string(outcome.status) + " may print there";
    if (entry <= last_entry) return "printed a second line for, or went back to, " + line;
    last_entry = entry;
    seen[static_cast<std::size_t>(entry)] = true;
  }
  if (outcome.status == 5 && !lines.empty() && abandoning.count(lines.back()) == 0) {
    return "ended with status 5 after \"" + lines.back() + "\"";
  }
  if (outcome.status == 255 && lines.size() != 1 && !lines.empty()) {
    return "ended with status 255 after " + std::to_string(lines.size()) + " lines";
  }
  // Expand reports every entry one way or the other when it runs to its end.
  if (operation_ != GROUP && outcome.status == 0 && !lines.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i]) return "ran to its end without a line for " + EntryPath(i);
    }
  }
  if (outcome.status == 255 && Snapshot() != Before()) {
    return "ended with status 255 but changed the folder";
  }
  return "";
}

// A file reported done holds exactly its bytes.
std::string Scene::CheckExpand(const std::vector<bool>& done) const {
  const Fixture& fixture = TheFixture();
  for (std::size_t i = 0; i < done.size(); ++i) {
    if (!done[i]) continue;
    const std::optional<std::string> now = ReadWholeFile(EntryPath(i));
    if (!now) return "reported " + fixture.stored[i].file + " done, but it cannot be read";
    const std::string& bytes = fixture.stored[i].bytes;
    if (*now == bytes) continue;
    std::string problem = "reported " + fixture.stored[i].file + " done, but it holds " +
                          std::to_string(now->size()) + " bytes for " +
                          std::to_string(bytes.size());
    if (now->size() > bytes.size() && now->compare(0, bytes.size(), bytes) == 0) {
      problem += ": the right bytes, then an older file's tail";
    }
    return problem;
  }
  return "";
}

// Either the old directory in force over every old byte, new blocks behind
// them named by nothing; or, after a run that went through, a new directory
// whose every moved entry names a whole new block: the edited bytes, behind a
// header with their size twice and the old block's opaque bytes.
std::string Scene::CheckGroup(const Outcome& outcome, const std::vector<bool>& done) const {
  const Fixture& fixture = TheFixture();
  const std::string& original = fixture.archive;
  const std::string now = ReadText(folder_ + "g.arc");
  if (now.size() < original.size()) return "left an archive shorter than before";
  if (now.compare(fixture.dir_size, original.size() - fixture.dir_size, original, fixture.dir_size,
                  std::string::npos) != 0) {
    return "wrote over old blocks";
  }
  std::string moved;
  for (std::size_t i = 0; i < fixture.stored.size(); ++i) {
    const std::size_t at = fixture.first_entry + 8 * i + DATA_OFFSET_AT;
    if (U32At(now, at) != U32At(original, at)) moved += " " + fixture.stored[i].file;
  }
  if (outcome.status != 0) {
    if (now.compare(0, fixture.dir_size, original, 0, fixture.dir_size) != 0) {
      return "ended with status " + std::to_string(outcome.status) +
             " with the directory no longer the old one (moved:" + moved + ")";
    }
    if (outcome.status == 255 && now != original)
      return "ended with status 255 but grew the archive";
    return "";
  }
  std::string directory = now.substr(0, fixture.dir_size);
  for (std::size_t i = 0; i < fixture.stored.size(); ++i) {
    const Stored& stored = fixture.stored[i];
    const std::size_t at = fixture.first_entry + 8 * i + DATA_OFFSET_AT;
    const std::uint32_t offset = U32At(now, at);
    directory.replace(at, 4, original, at, 4);
    if (offset == U32At(original, at)) {
      if (done[i]) return "reported " + stored.file + " grouped, but its entry names its old block";
      continue;
    }
    if (!done[i] && !outcome.output.empty()) {
      return "moved the entry of " + stored.file + " without reporting it";
    }
    if (offset < original.size() ||
        offset + std::uint64_t{32} + stored.edited.size() > now.size()) {
      return "pointed " + stored.file + " at " + std::to_string(offset) +
             ", where no new block of its size lies";
    }
    if (U32At(now, offset + DATA_SIZE_AT) != stored.edited.size() ||
        U32At(now, offset + DATA_SIZE_2_AT) != stored.edited.size()) {
      return "wrote a wrong size into the new block of " + stored.file;
    }
    if (now.compare(offset + 8, 24, stored.opaque) != 0) {
      return "lost the old block's opaque bytes in the new block of " + stored.file;
    }
    if (now.compare(offset + 32, stored.edited.size(), stored.edited) != 0) {
      return "pointed " + stored.file + " at a block that does not hold its bytes";
    }
  }
  if (directory != original.substr(0, fixture.dir_size)) {
    return "changed directory bytes other than the data offsets";
  }
  return "";
}

std::string Scene::Check(const Outcome& outcome) const {
  std::vector<bool> done;
  std::string problem = CheckLines(outcome, &done);
  if (problem.empty())
    problem = operation_ == GROUP ? CheckGroup(outcome, done) : CheckExpand(done);
  return problem;
}

// ---------------------------------------------------------------- the sweep

const char* const OPERATION_NAMES[] = {"expand", "re-expand", "group"};

class FaultSweep : public ::testing::TestWithParam<Operation> {};

TEST_P(FaultSweep, EachCallMadeToFailKeepsTheReadmesPromises) {
  const Operation operation = GetParam();
  const std::string strace = FindOnPath("strace");
  ASSERT_FALSE(strace.empty()) << "the sweep needs strace (tools/install-deps installs it)";
  const std::string tool = ToolPath();
  // The loader splits LD_PRELOAD at spaces and will not map a library from a
  // noexec mount: the library is given as a copy where it loads.
  std::string why;
  const std::string preload = RunnableCopy(VORNITH_SWEEP_PRELOAD, &why);
  ASSERT_FALSE(preload.empty()) << "the preload library " << VORNITH_SWEEP_PRELOAD
                                << " has nowhere to load from: " << why;

  // A clean run, traced, names the calls; a clean run with the preload library
  // names the calls it wraps. Both must keep every promise and do the whole
  // job, or the sweep would measure nothing.
  std::vector<std::string> calls, start_up;
  std::vector<std::pair<std::string, std::size_t>> wrapped;
  {
    Scene scene(operation, tool, strace, preload);
    ASSERT_TRUE(scene.Ready());
    if (operation == REEXPAND) {
      ASSERT_EQ(scene.ExpandOlder().status, 0);
      ASSERT_TRUE(scene.Snapshot() == scene.Before()) << "the older archive expands to other files";
    }
    std::string expected;
    for (std::size_t i = 0; i < TheFixture().stored.size(); ++i)
      expected += scene.EntryPath(i) + "\n";
    for (const bool preloaded : {false, true}) {
      SCOPED_TRACE(preloaded ? "preloaded" : "traced");
      std::string problem;
      ASSERT_TRUE(scene.Prepare(&problem)) << problem;
      const Outcome clean =
          preloaded
              ? scene.Launch({}, {"LD_PRELOAD=" + preload, "VORNITH_SWEEP_LOG=" + scene.Log()})
              : scene.Launch({strace, "-f", "-qq", "-o", scene.Log(), "--"}, {});
      ASSERT_EQ(clean.status, 0) << clean.output << clean.errors;
      ASSERT_EQ(clean.output, expected);
      ASSERT_EQ(scene.Check(clean), "");
      const std::string log = ReadText(scene.Log());
      if (preloaded) {
        std::stringstream lines(log);
        std::string name;
        std::size_t count = 0;
        while (lines >> name >> count) wrapped.emplace_back(name, count);
        // A library that did not load logs nothing: every count after this
        // would compare runs that were never faulted.
        ASSERT_FALSE(wrapped.empty())
            << "the preload library did not load (LD_PRELOAD=" << preload
            << "): the run left no log of the calls it wraps";
      } else {
        calls = CallsIn(log);
      }
    }
    Spawn({strace, "-f", "-qq", "-o", scene.Log(), "--", tool}, BASE_ENVIRONMENT, scene.Folder());
    start_up = CallsIn(ReadText(scene.Log()));
  }
  // Until the run takes another way than a run that only prints its usage, the
  // calls are the loader's and the C++ runtime's start-up: the program cannot
  // see them, and the loader reports their failure with statuses of its own.
  std::size_t first = 0;
  while (first < calls.size() && first < start_up.size() && calls[first] == start_up[first])
    ++first;
  ASSERT_LT(first, calls.size());

  std::vector<Fault> faults;
  std::map<std::string, long> occurrences;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const long occurrence = ++occurrences[calls[i]];
    if (i < first || SanitizerMaps(calls[i])) continue;
    for (const char* error : ERRORS) faults.push_back(Fault{true, calls[i], occurrence, error});
  }
  const std::size_t traced = faults.size();
  // Each transfer of two bytes or more cut short, reads also with their file
  // ending there; each close of a descriptor with unflushed writes losing them.
  std::map<std::string, long> wrapped_occurrences;
  std::size_t closes = 0;
  for (const auto& [name, count] : wrapped) {
    const long occurrence = ++wrapped_occurrences[name];
    if (name == "close") {
      if (count == 1) faults.push_back(Fault{false, name, occurrence, "lost"});
      closes += count;
      continue;
    }
    if (count < 2) continue;
    faults.push_back(Fault{false, name, occurrence, "short"});
    if (name != "write" && name != "pwrite") {
      faults.push_back(Fault{false, name, occurrence, "cut"});
    }
  }
  // The program moves bytes through the library's calls, or those faults
  // would go untried.
  ASSERT_GT(faults.size(), traced + closes);

  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::string>> broken;  // by the fault's index
  std::atomic<std::size_t> next{0};
  std::vector<std::string> missed;  // the faults that never happened, named
  std::atomic<std::size_t> runtime_gave_up{0};
  auto work = [&] {
    Scene scene(operation, tool, strace, preload);
    if (!scene.Ready()) return;
    for (std::size_t i = next++; i < faults.size(); i = next++) {
      std::string problem;
      Outcome outcome;
      bool happened = false;
      if (scene.Prepare(&problem)) {
        outcome = scene.LaunchWith(faults[i], &happened);
        if (!happened) {
          const Fault& fault = faults[i];
          std::lock_guard<std::mutex> lock(mutex);
          missed.push_back(fault.call + " #" + std::to_string(fault.occurrence) + " " + fault.how);
        }
        // In a sanitized build the sanitizer's runtime maps all memory itself
        // and stops the process when a map fails: the program never saw it.
        if (outcome.errors.find("Sanitizer failed to allocate") != std::string::npos) {
          ++runtime_gave_up;
          continue;
        }
        problem = scene.Check(outcome);
      }
      if (!problem.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        broken.emplace_back(i, problem);
      }
    }
  };
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();

  std::printf(
      "%s: %zu calls after start-up, %zu runs failing one of them, %zu cutting a "
      "transfer short, %zu losing a file at its close; %zu stopped by the sanitizer's "
      "runtime, %zu broke a promise\n",
      OPERATION_NAMES[operation], calls.size() - first, traced, faults.size() - traced - closes,
      closes, runtime_gave_up.load(), broken.size());
  // Each fault is made to happen at a call the clean run made: runs are the
  // same up to it, so it always does.
  EXPECT_EQ(missed, std::vector<std::string>{})
      << "faults that never happened: the runs are not repeatable";
  // One failure per call and what it broke, naming every error that broke it so.
  std::map<std::tuple<bool, std::string, long, std::string, std::string>, std::string> reports;
  std::sort(broken.begin(), broken.end());
  for (const auto& [index, problem] : broken) {
    const Fault& fault = faults[index];
    std::string& hows = reports[{!fault.traced, fault.call, fault.occurrence,
                                 fault.traced ? "" : fault.how, problem}];
    hows += (hows.empty() ? "" : ", ") + fault.how;
  }
  for (const auto& [key, hows] : reports) {
    const auto& [preloaded, call, occurrence, how, problem] = key;
    const Fault fault{!preloaded, call, occurrence, preloaded ? how : hows};
    ADD_FAILURE() << OPERATION_NAMES[operation] << ", " << fault.Describe() << ": " << problem;
  }
}

std::string OperationName(const ::testing::TestParamInfo<Operation>& info) {
  const char* const names[] = {"Expand", "ReExpand", "Group"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::Values(EXPAND, REEXPAND, GROUP),
                         OperationName);

}  // namespace
