// Checks made only when the exe runs under Wine, which does not keep what
// Windows promises: it follows a link on the Linux side even when asked to
// open the link itself, and reports the handle as what the link led to. No
// check can make that exact; these make it unlikely, and refuse (never pass
// over in silence) what they cannot confirm. On Windows none of this runs.
#pragma once

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/names_win32.h"

namespace wine {

/// True when the exe runs under Wine: its ntdll exports routines Windows has
/// not, the version among them unless Wine was told to hide it.
bool Active();

/// True when `handle`, opened as the folder `level` below `parent`, is the
/// parent's own real folder of that name, as its listing shows it.
bool ConfirmsLevel(HANDLE parent, const win32::Level& level, HANDLE handle);

/// How the layer opens and checks an existing file the Windows way.
using OpenExistingCall = OpenResult (*)(void* context, HANDLE* handle);

/// Opens an existing file `level` below `folder` through `open` and keeps it
/// only when Wine's checks confirm that the handle is that very file and no
/// file a link led to. A folder that is merely busy is tried again after a
/// short pause; what is still not confirmed then is refused.
OpenResult OpenExistingConfirmed(HANDLE folder, const win32::Level& level, OpenExistingCall open,
                                 void* context, HANDLE* handle);

/// True when the held `folder` is no longer the folder its path names: Wine
/// reports a folder that a Linux process removed as still there, with links.
/// Its path is looked up only to compare, never to open anything below it.
bool FolderGone(HANDLE folder);

}  // namespace wine
