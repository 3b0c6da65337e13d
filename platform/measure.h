// What the benchmark needs of the OS: timed child runs with their peak memory,
// work done in a child so the benchmark's own memory stays small, and syncing.
// Linked only into the benchmark.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Measured {
  double seconds = 0;  ///< wall clock from start to reaping
  long peak_kib = 0;   ///< the child's peak resident memory
  bool ok = false;     ///< started and exited with status 0
};

/// How a measured run's standard output file is opened.
enum OutputMode { OUTPUT_REPLACE, OUTPUT_APPEND };

/// Runs argv[0] (looked up in PATH) in `folder`, its standard output going to
/// `output` ("" for nowhere), and measures it.
Measured RunMeasured(const std::vector<std::string>& argv, const std::string& folder,
                     const std::string& output, OutputMode mode);

/// Runs `work` in a child process and tells whether it returned true: what it
/// allocates never counts toward the caller's peak memory.
bool RunInChild(const std::function<bool()>& work);

/// The calling process's own peak resident memory in KiB.
long OwnPeakKib();

/// Flushes every file system's dirty data to disk.
void SyncDisks();
