#include "io/transfer.h"

#include "io/abandon.h"
#include "tests/support/core_test.h"

namespace {

class TransferTest : public CoreTest {
 protected:
  FileRef Open(const char* path, OpenMode mode) {
    FileRef file;
    EXPECT_TRUE(OpenPath(path, mode, &file));
    return file;
  }
};

TEST_F(TransferTest, CopyMovesChunksOfAtMostCopyChunk) {
  const std::string chunk = std::to_string(COPY_CHUNK);
  const struct {
    const char* name;
    std::int64_t count;
    Calls transfers;
  } cases[] = {
      {"zero", 0, {}},
      {"negative", -1, {}},
      {"most negative", INT64_MIN, {}},
      {"one byte", 1, {"Read /src 1", "Write /dst 1"}},
      {"one chunk", COPY_CHUNK, {"Read /src " + chunk, "Write /dst " + chunk}},
      {"a chunk and a byte", COPY_CHUNK + 1,
       {"Read /src " + chunk, "Write /dst " + chunk, "Read /src 1", "Write /dst 1"}},
      {"two chunks", 2 * COPY_CHUNK,
       {"Read /src " + chunk, "Write /dst " + chunk, "Read /src " + chunk, "Write /dst " + chunk}},
  };
  std::string source(2 * COPY_CHUNK + 1, '\0');
  for (std::size_t i = 0; i < source.size(); i += 4093) source[i] = static_cast<char>(i / 4093);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Disk().files["/src"] = source;
    FileRef from = Open("/src", OPEN_SHARED_READ);
    FileRef to = Open("/dst", OPEN_EXCLUSIVE_CREATE);
    EXPECT_EQ(Copy(from, to, c.count), 1);
    EXPECT_EQ(CallsStartingWith({"Read", "Write"}), c.transfers);
    const std::size_t copied = c.count > 0 ? static_cast<std::size_t>(c.count) : 0;
    EXPECT_TRUE(Disk().files["/dst"] == source.substr(0, copied));
    EXPECT_EQ(Seek(from, 0, MOVE_CURRENT), static_cast<std::int64_t>(copied));
  }
}

TEST_F(TransferTest, CopyFromAShortSourceWritesNothingOfTheChunk) {
  Disk().files["/src"] = std::string(100, 's');
  FileRef from = Open("/src", OPEN_SHARED_READ);
  FileRef to = Open("/dst", OPEN_EXCLUSIVE_CREATE);
  Capture();
  EXPECT_THROW(Copy(from, to, 200), RunAbandoned);
  EXPECT_EQ(Console(), "Error reading from file in Copy...\n");
  EXPECT_EQ(CallsStartingWith({"Read", "Write"}), Calls{"Read /src 200"});
  EXPECT_EQ(Disk().files["/dst"], "");
}

TEST_F(TransferTest, CopyToAFailingDestinationIsAbandoned) {
  Disk().files["/src"] = "abc";
  Disk().failing = {"Write /dst"};
  FileRef from = Open("/src", OPEN_SHARED_READ);
  FileRef to = Open("/dst", OPEN_EXCLUSIVE_CREATE);
  Capture();
  try {
    Copy(from, to, 3);
    FAIL() << "Copy returned";
  } catch (const RunAbandoned& abandoned) {
    EXPECT_EQ(abandoned.status, 5);
  }
  EXPECT_EQ(Console(), "Error writing to file in Copy...\n");
}

TEST_F(TransferTest, SeekReportsPositionsAndFailures) {
  Disk().files["/f"] = "0123456789";
  FileRef file = Open("/f", OPEN_SHARED_READ);
  EXPECT_EQ(Seek(file, 4, MOVE_BEGIN), 4);
  EXPECT_EQ(Seek(file, 0, MOVE_CURRENT), 4);
  EXPECT_EQ(Seek(file, -2, MOVE_END), 8);
  EXPECT_EQ(Seek(file, 0xFFFFFFFFLL, MOVE_BEGIN), 0xFFFFFFFFLL);
  EXPECT_EQ(Seek(FileRef{}, 0, MOVE_CURRENT), -1);
}

}  // namespace
