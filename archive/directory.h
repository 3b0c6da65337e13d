// Loading the archive's directory into DirImage.
#pragma once

#include <cstdint>

/// Opens arc_path for shared reading as dir_handle and reads the whole
/// directory into DirImage. 1 on success; 0 after printing why not.
int LoadDirectory();

/// dir_size as it stands in the loaded DirImage.
std::uint32_t DirSize();
