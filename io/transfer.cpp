#include "io/transfer.h"

#include <cstdio>

Outcome FailRead() {
  std::printf("Error reading from file in Copy...\n");
  return OUTCOME_ABANDONED;
}

Outcome FailWrite() {
  std::printf("Error writing to file in Copy...\n");
  return OUTCOME_ABANDONED;
}

Outcome Copy(std::uint8_t* copy_buffer, FileRef source, FileRef destination, std::int64_t count) {
  while (count > 0) {
    const std::uint32_t chunk =
        static_cast<std::uint32_t>(count > COPY_CHUNK ? COPY_CHUNK : count);
    // The OS may move the chunk itself; when it cannot, or stops short, the
    // chunk is moved again through the buffer, whose read and write then
    // decide what failed.
    if (CopyInKernel(source, destination, chunk)) {
      count -= chunk;
      continue;
    }
    if (ReadBytes(source, copy_buffer, chunk) != chunk) return FailRead();
    if (WriteBytes(destination, copy_buffer, chunk) != chunk) return FailWrite();
    count -= chunk;
  }
  return OUTCOME_DONE;
}
