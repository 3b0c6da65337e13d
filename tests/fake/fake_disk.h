// An in-memory stand-in for the OS layer, linked only into core tests. It keeps
// folders and files in memory and records one line per call, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

struct FakeDisk {
  std::vector<std::string> calls;            ///< "OpenFolder /out/", "MakeLevel /out/ sub", ...
  std::set<std::string> folders;             ///< existing folders, without a final separator
  std::map<std::string, std::string> files;  ///< path -> bytes
  std::set<std::string> links;               ///< paths where a link stands: never entered or opened
  std::set<std::string> failing;             ///< calls, line for line, that must fail
  std::vector<std::string> failing_prefixes; ///< for sweeps: every call starting so fails
  /// When not empty, the only calls that may succeed: any other call fails,
  /// so a run that does what a test did not expect cannot pass unseen.
  std::set<std::string> expected;
  /// What OpenIn reports for a name below the output folder, whatever the disk holds.
  std::map<std::string, OpenResult> open_results;
  std::string current = "/";                 ///< the process's current folder
  bool windows = false;                      ///< backslash paths, drives, shares, '/' also splits
  std::set<unsigned char> lead_bytes;        ///< double-byte lead bytes of the code page
  std::uint32_t read_limit = 0xFFFFFFFF;     ///< largest count one read returns
  std::uint32_t write_limit = 0xFFFFFFFF;    ///< largest count one write stores
  bool in_kernel_copy = false;               ///< CopyInKernel is offered (else always false)
  std::uint32_t kernel_copy_limit = 0xFFFFFFFF;  ///< bytes an in-kernel copy stores before it stops
  /// When set, the power fails during the next WriteSome: only this many of
  /// its bytes reach the file, and the call throws PowerCut.
  std::int64_t power_cut_after = -1;
  /// Runs at every call, after it is recorded and before it acts: lets a test
  /// change the disk at an exact point of a run, as another process could.
  std::function<void(const std::string& line)> on_call;
};

/// Thrown by the fake at a power cut: nothing after it runs.
struct PowerCut {};

/// The disk the fake layer works on; reset with ResetDisk() in each test's SetUp.
FakeDisk& Disk();
void ResetDisk();

/// The recorded calls whose line starts with one of `prefixes`.
std::vector<std::string> CallsStartingWith(const std::vector<std::string>& prefixes);
