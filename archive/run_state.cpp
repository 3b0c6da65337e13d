#include "archive/run_state.h"

char arc_path[PATH_BYTES];
char extract_dir[PATH_BYTES];
FileRef dir_handle;
FileRef update_handle;
std::uint8_t* DirImage = nullptr;
