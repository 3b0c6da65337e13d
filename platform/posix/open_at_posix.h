// Opening one file by name, relative to a folder, as the layer's open modes say.
#pragma once

#include <string>

#include "platform/platform.h"

namespace posix_layer {

/// What a failed open's error says about the name.
OpenResult ResultOf(int error);

/// Opens `name` relative to the folder descriptor `folder` in `mode`, never
/// following a link at the last level when `below_folder`, and keeps it only
/// when it is a plain file that may be opened so.
OpenResult OpenAt(int folder, const char* name, OpenMode mode, bool below_folder, FileRef* file,
                  std::string* reason);

}  // namespace posix_layer
