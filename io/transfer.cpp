#include "io/transfer.h"

#include <cstdio>

#include "io/abandon.h"

std::uint8_t* copy_buffer = nullptr;

void AbandonRun() { throw RunAbandoned{ABANDONED_STATUS}; }

void FailRead() {
  std::printf("Error reading from file in Copy...\n");
  AbandonRun();
}

void FailWrite() {
  std::printf("Error writing to file in Copy...\n");
  AbandonRun();
}

std::int64_t Seek(FileRef file, std::int64_t distance, MoveMethod method) {
  return SetPosition(file, distance, method);
}

std::int64_t Copy(FileRef source, FileRef destination, std::int64_t count) {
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
    if (ReadBytes(source, copy_buffer, chunk) != chunk) FailRead();
    if (WriteBytes(destination, copy_buffer, chunk) != chunk) FailWrite();
    count -= chunk;
  }
  return 1;
}
