// Copies between two open files inside the kernel.
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/open_files_posix.h"
#include "platform/posix/read_ahead_posix.h"
#include "platform/posix/write_back_posix.h"

namespace {

// Errors by which a kernel or file system says it cannot copy between these
// two files itself; any other error is a real failure of the copy.
bool CannotCopyHere(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Copies with sendfile, which writes at the destination's kernel offset.
bool SendFile(int from, std::int64_t in, int to, std::int64_t out, std::uint32_t count,
              std::int64_t* reached) {
  if (lseek(to, static_cast<off_t>(out), SEEK_SET) != static_cast<off_t>(out)) return false;
  off_t offset = static_cast<off_t>(in);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t sent = sendfile(to, from, &offset, count - done);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
    done += static_cast<std::uint32_t>(sent);
    *reached = out + done;
  }
  return done == count;
}

}  // namespace

using namespace posix_layer;

bool CopyInKernel(FileRef source, FileRef destination, std::uint32_t count) {
  OpenState* from = StateOf(source);
  OpenState* to = StateOf(destination);
  if (from == nullptr || to == nullptr) return false;
  // Bytes already read ahead cost one write from memory, less than a copy by the OS.
  if (ReadAheadHolds(*from, count)) return false;
  loff_t in = from->position;
  loff_t out = to->position;
  std::int64_t reached = out;
  std::uint32_t done = 0;
  bool whole = true;
  while (done < count) {
    ssize_t got = copy_file_range(Fd(source), &in, Fd(destination), &out, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && done == 0 && CannotCopyHere(errno)) {
      whole = SendFile(Fd(source), from->position, Fd(destination), to->position, count,
                       &reached);
      break;
    }
    if (got <= 0) {
      whole = false;
      break;
    }
    done += static_cast<std::uint32_t>(got);
    reached = out;
  }
  // Bytes stored before a failure count for EndFile, though the position stays.
  Wrote(destination, to, to->position, reached);
  if (!whole) return false;
  from->position += count;
  to->position += count;
  return true;
}
