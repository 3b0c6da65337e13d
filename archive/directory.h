// Loading the archive's directory into the run's DirImage.
#pragma once

#include <cstdint>

#include "archive/run_state.h"

/// Opens the run's arc_path for shared reading as its dir_handle and reads
/// the whole directory into its DirImage. 1 on success; 0 after printing why not.
int LoadDirectory(RunState& run);

/// dir_size as it stands in a loaded DirImage.
std::uint32_t DirSize(const std::uint8_t* image);
