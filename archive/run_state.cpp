/*
 * Releases the folder, closes whichever archive handles are open and frees the run's three
 * buffers.
 */
#include "archive/run_state.h"

#include <cstdlib>

RunState::~RunState() {
  ReleaseEntryFolder(folder);
  if (IsOpen(dir_handle)) CloseFile(dir_handle);
  if (IsOpen(update_handle)) CloseFile(update_handle);
  std::free(DirImage);
  std::free(old_image);
  std::free(copy_buffer);
}
