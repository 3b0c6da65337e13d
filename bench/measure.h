// What the benchmark needs of the OS: timed child runs with their peak memory,
// work done in a child so the benchmark's own memory stays small, an in-kernel
// copy to measure the ideal against, and syncing. Linked only into the benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Measured {
  double seconds = 0;      ///< wall clock from start to reaping
  long peak_kib = 0;       ///< the child's peak resident memory
  bool ok = false;         ///< started and exited with status 0
  bool timed_out = false;  ///< killed by RunLimits::seconds
};

/// How a measured run's standard output file is opened.
enum OutputMode { OUTPUT_REPLACE, OUTPUT_APPEND };

/// Bounds on a measured run, so a run that goes wrong cannot hang the benchmark
/// or fill the disk; 0 means none.
struct RunLimits {
  double seconds = 0;              ///< the child is killed once it has run this long
  std::uint64_t file_bytes = 0;    ///< writes past this length of any file fail; the child goes on
};

/// Runs argv[0] (looked up in PATH) in `folder`, its standard output going to
/// `output` ("" for nowhere), and measures it.
Measured RunMeasured(const std::vector<std::string>& argv, const std::string& folder,
                     const std::string& output, OutputMode mode, const RunLimits& limits = {});

/// Runs `work` in a child process and tells whether it returned true: what it
/// allocates never counts toward the caller's peak memory.
bool RunInChild(const std::function<bool()>& work);

/// RunInChild, measured as RunMeasured measures a program; ok when `work` returned true.
Measured MeasureInChild(const std::function<bool()>& work);

/// Copies `size` bytes from `offset` of `source` into `target`, a file it creates
/// and that must not exist, by copy_file_range alone: the bytes never pass
/// through user memory. False when the kernel does not copy them all.
bool CopyRangeByKernel(const std::string& source, std::uint64_t offset, std::uint64_t size,
                  const std::string& target);

/// The calling process's own peak resident memory in KiB.
long OwnPeakKib();

/// Flushes every file system's dirty data to disk.
void SyncDisks();
