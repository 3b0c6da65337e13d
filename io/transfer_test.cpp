/*
 * Tests Copy and Seek against CoreTest's simulated disk. Each case calls SetUp again, sets up
 * Disk() with files, failing call lines and byte limits, opens a source and a destination, then
 * checks Copy's outcome, its console message, the recorded transfer calls, the destination's bytes
 * and both file positions. The cases cover chunking at COPY_CHUNK with and without in-kernel
 * copying, a short source, a failing write, and in-kernel copies that are refused or stop short
 * and are redone through the buffer.
 */
#include "io/transfer.h"

#include "tests/support/core_test.h"

namespace {

class TransferTest : public CoreTest {
 protected:
  // A failed open is recorded as a test failure, but the case still goes on with whatever FileRef
  // is returned.
  FileRef Open(const char* path, OpenMode mode) {
    FileRef file;
    EXPECT_TRUE(OpenPath(path, mode, &file));
    return file;
  }
};

// Through the buffer, or moved by the OS where it offers that: the same chunks.
TEST_F(TransferTest, CopyMovesChunksOfAtMostCopyChunk) {
  const std::string chunk = std::to_string(COPY_CHUNK);
  const std::string os_chunk = "CopyInKernel /src /dst " + chunk;
  // `transfers` is the exact sequence of Read, Write and CopyInKernel calls; zero and negative
  // counts expect none, because Copy loops only while count > 0.
  const struct {
    const char* name;
    bool in_kernel;
    std::int64_t count;
    Calls transfers;
  } cases[] = {
      {"zero", false, 0, {}},
      {"negative", false, -1, {}},
      {"most negative", false, INT64_MIN, {}},
      {"one byte", false, 1, {"Read /src 1", "Write /dst 1"}},
      {"one chunk", false, COPY_CHUNK, {"Read /src " + chunk, "Write /dst " + chunk}},
      {"a chunk and a byte", false, COPY_CHUNK + 1,
       {"Read /src " + chunk, "Write /dst " + chunk, "Read /src 1", "Write /dst 1"}},
      {"two chunks", false, 2 * COPY_CHUNK,
       {"Read /src " + chunk, "Write /dst " + chunk, "Read /src " + chunk, "Write /dst " + chunk}},
      {"zero, by the OS", true, 0, {}},
      {"one byte, by the OS", true, 1, {"CopyInKernel /src /dst 1"}},
      {"one chunk, by the OS", true, COPY_CHUNK, {os_chunk}},
      {"a chunk and a byte, by the OS", true, COPY_CHUNK + 1,
       {os_chunk, "CopyInKernel /src /dst 1"}},
      {"two chunks, by the OS", true, 2 * COPY_CHUNK, {os_chunk, os_chunk}},
  };
  // Mostly zero bytes with a marker every 4093 bytes. The step is odd, so it does not divide
  // COPY_CHUNK, and a shifted or reordered chunk compares unequal.
  std::string source(2 * COPY_CHUNK + 1, '\0');
  for (std::size_t i = 0; i < source.size(); i += 4093) source[i] = static_cast<char>(i / 4093);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the disk, the recorded calls and the positions, so each case starts from an empty
    // record.
    SetUp();
    Disk().in_kernel_copy = c.in_kernel;
    Disk().files["/src"] = source;
    FileRef from = Open("/src", OPEN_SHARED_READ);
    FileRef to = Open("/dst", OPEN_EXCLUSIVE_WRITE);
    EXPECT_EQ(Copy(State().copy_buffer, from, to, c.count), OUTCOME_DONE);
    EXPECT_EQ(CallsStartingWith({"Read", "Write", "CopyInKernel"}), c.transfers);
    // Nonpositive counts copy nothing, so INT64_MIN expects an empty destination and both
    // positions at 0.
    const std::size_t copied = c.count > 0 ? static_cast<std::size_t>(c.count) : 0;
    // EXPECT_TRUE on == keeps a mismatch from printing two strings of up to 2 * COPY_CHUNK + 1
    // bytes.
    EXPECT_TRUE(Disk().files["/dst"] == source.substr(0, copied));
    EXPECT_EQ(Seek(from, 0, MOVE_CURRENT), static_cast<std::int64_t>(copied));
    EXPECT_EQ(Seek(to, 0, MOVE_CURRENT), static_cast<std::int64_t>(copied));
  }
}

TEST_F(TransferTest, CopyFromAShortSourceWritesNothingOfTheChunk) {
  Disk().files["/src"] = std::string(100, 's');
  FileRef from = Open("/src", OPEN_SHARED_READ);
  FileRef to = Open("/dst", OPEN_EXCLUSIVE_WRITE);
  Capture();
  EXPECT_EQ(Copy(State().copy_buffer, from, to, 200), OUTCOME_ABANDONED);
  EXPECT_EQ(Console(), "Error reading from file in Copy...\n");
  // The read asks for 200 bytes and gets 100, so Copy returns before issuing any Write.
  EXPECT_EQ(CallsStartingWith({"Read", "Write"}), Calls{"Read /src 200"});
  EXPECT_EQ(Disk().files["/dst"], "");
}

TEST_F(TransferTest, CopyToAFailingDestinationIsAbandoned) {
  Disk().files["/src"] = "abc";
  Disk().failing = {"Write /dst 3"};
  FileRef from = Open("/src", OPEN_SHARED_READ);
  FileRef to = Open("/dst", OPEN_EXCLUSIVE_WRITE);
  Capture();
  EXPECT_EQ(Copy(State().copy_buffer, from, to, 3), OUTCOME_ABANDONED);
  EXPECT_EQ(Console(), "Error writing to file in Copy...\n");
}

// Whatever way the OS copy fails, the chunk goes through the buffer again, and
// the buffer's read and write alone decide the outcome and the message.
TEST_F(TransferTest, AFailedOsCopyIsRedoneThroughTheBuffer) {
  const struct {
    const char* name;
    std::size_t source_size;
    std::set<std::string> failing;
    // Caps how many bytes one in-kernel copy moves: 4 of 10 makes it stop short, so the whole
    // chunk is then moved again through the buffer.
    std::uint32_t kernel_limit;
    const char* console;
    std::string destination;  // from its start, before the caller cuts anything
    Calls buffered;
  } cases[] = {
      {"refused", 10, {"CopyInKernel /src /dst 10"}, 0xFFFFFFFF, "", "0123456789",
       {"Read /src 10", "Write /dst 10"}},
      {"stopped short", 10, {}, 4, "", "0123456789", {"Read /src 10", "Write /dst 10"}},
      {"source short", 6, {}, 0xFFFFFFFF, "Error reading from file in Copy...\n", "012345",
       {"Read /src 10"}},
      {"refused, then the write fails", 10, {"CopyInKernel /src /dst 10", "Write /dst 10"}, 0xFFFFFFFF,
       "Error writing to file in Copy...\n", "", {"Read /src 10", "Write /dst 10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Disk().in_kernel_copy = true;
    Disk().kernel_copy_limit = c.kernel_limit;
    Disk().failing = c.failing;
    Disk().files["/src"] = std::string("0123456789").substr(0, c.source_size);
    FileRef from = Open("/src", OPEN_SHARED_READ);
    FileRef to = Open("/dst", OPEN_EXCLUSIVE_WRITE);
    Capture();
    // A case counts as abandoned exactly when it expects a console message.
    const bool abandoned = *c.console != '\0';
    if (abandoned) {
      EXPECT_EQ(Copy(State().copy_buffer, from, to, 10), OUTCOME_ABANDONED);
      // The failing chunk moved nothing: a caller cutting at the position keeps no byte of it.
      EXPECT_EQ(Seek(to, 0, MOVE_CURRENT), 0);
    } else {
      EXPECT_EQ(Copy(State().copy_buffer, from, to, 10), OUTCOME_DONE);
      EXPECT_EQ(Seek(to, 0, MOVE_CURRENT), 10);
    }
    EXPECT_EQ(Console(), c.console);
    // Only buffered calls are compared here, so the in-kernel attempt that came first is not part
    // of `buffered`.
    EXPECT_EQ(CallsStartingWith({"Read", "Write"}), c.buffered);
    EXPECT_EQ(Disk().files["/dst"], c.destination);
  }
}

TEST_F(TransferTest, SeekReportsPositionsAndFailures) {
  Disk().files["/f"] = "0123456789";
  FileRef file = Open("/f", OPEN_SHARED_READ);
  EXPECT_EQ(Seek(file, 4, MOVE_BEGIN), 4);
  EXPECT_EQ(Seek(file, 0, MOVE_CURRENT), 4);
  EXPECT_EQ(Seek(file, -2, MOVE_END), 8);
  // A position past the file's 10 bytes and beyond 31 bits is accepted and reported as given.
  EXPECT_EQ(Seek(file, 0xFFFFFFFFLL, MOVE_BEGIN), 0xFFFFFFFFLL);
  // A default FileRef names no file, and Seek reports that as -1.
  EXPECT_EQ(Seek(FileRef{}, 0, MOVE_CURRENT), -1);
}

}  // namespace
