#include "archive/directory.h"

#include <cstring>

#include "archive/run_state.h"
#include "tests/support/archive_builder.h"
#include "tests/support/core_test.h"

namespace {

class LoadDirectoryTest : public CoreTest {};

TEST_F(LoadDirectoryTest, LoadsTheWholeDirectoryAndKeepsTheArchiveOpen) {
  const std::string bytes = SampleArchive().Build();
  UseArchive(bytes);
  Capture();
  ASSERT_EQ(LoadDirectory(State()), 1);
  EXPECT_EQ(Console(), "");
  const std::uint32_t dir_size = SampleArchive().FirstEntryPos() + 3 * 8;
  ASSERT_EQ(DirSize(State().DirImage), dir_size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(State().DirImage), dir_size), bytes.substr(0, dir_size));
  EXPECT_TRUE(IsOpen(State().dir_handle));
  EXPECT_EQ(Disk().calls.front(), "Open /a.arc read");
}

TEST_F(LoadDirectoryTest, MissingArchiveGivesOneLine) {
  std::strcpy(State().arc_path, "/missing.arc");
  Capture();
  EXPECT_EQ(LoadDirectory(State()), 0);
  EXPECT_EQ(Console(), "Can't open dir file /missing.arc\n");
  EXPECT_EQ(State().DirImage, nullptr);
}

// A directory is allocated at its dir_size and then read whole; a damaged one
// is refused on its 32-byte header alone (or on the file's length), before
// that read: no call beyond them is made. A header that changes between the
// two reads is refused after the second.
TEST_F(LoadDirectoryTest, DamagedDirectoriesAreRefusedOnTheirHeaderAlone) {
  const std::string good = SampleArchive().Build();
  const Calls header_only = {"Open /a.arc read", "Read /a.arc 32"};
  const std::string whole_read =
      "Read /a.arc " + std::to_string(SampleArchive().FirstEntryPos() + 24);
  const struct {
    const char* name;
    std::string bytes;
    Calls calls;
    int loaded = 0;
    std::uint32_t dir_size_at_second_read = 0;  // another writer's, when not 0
  } cases[] = {
      {"dir_size exactly the header", WithDirSize(good, 32),
       {"Open /a.arc read", "Read /a.arc 32", "Seek /a.arc 0 0", "Read /a.arc 32"}, 1},
      {"header changed between the two reads", good,
       {"Open /a.arc read", "Read /a.arc 32", "Seek /a.arc 0 0", whole_read}, 0, 40},
      {"empty file", "", {"Open /a.arc read"}},
      {"shorter than a header", good.substr(0, 31), {"Open /a.arc read"}},
      {"dir_size below the header", WithDirSize(good, 31), header_only},
      {"dir_size of zero", WithDirSize(good, 0), header_only},
      {"dir_size one past the file", WithDirSize(good, static_cast<std::uint32_t>(good.size() + 1)),
       header_only},
      {"absurd dir_size", WithDirSize(good, 0xFFFFFFFF), header_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UseArchive(c.bytes);
    if (c.dir_size_at_second_read != 0) {
      Disk().on_call = [&c](const std::string& line) {
        if (line != "Seek /a.arc 0 0") return;
        Disk().files["/a.arc"] = WithDirSize(Disk().files["/a.arc"], c.dir_size_at_second_read);
      };
    }
    Capture();
    EXPECT_EQ(LoadDirectory(State()), c.loaded);
    EXPECT_EQ(Console(), c.loaded == 1 ? "" : "Damaged dir file /a.arc\n");
    EXPECT_EQ(State().DirImage != nullptr, c.loaded == 1);
    EXPECT_EQ(CallsStartingWith({"Open ", "Read ", "Seek "}), c.calls);
  }
  // The same archive undamaged: the header, then the whole directory.
  SetUp();
  UseArchive(good);
  ASSERT_EQ(LoadDirectory(State()), 1);
  EXPECT_EQ(CallsStartingWith({"Open ", "Read ", "Seek "}),
            Calls({"Open /a.arc read", "Read /a.arc 32", "Seek /a.arc 0 0",
                   "Read /a.arc " + std::to_string(DirSize(State().DirImage))}));
}

// Every cut of a good archive either loads (the directory is all there) or is
// reported as damaged; none reads past what exists.
TEST_F(LoadDirectoryTest, TruncatedArchiveLoadsExactlyWhenTheDirectoryIsWhole) {
  const std::string good = SampleArchive().Build();
  const std::uint32_t dir_size = SampleArchive().FirstEntryPos() + 3 * 8;
  for (std::size_t length = 0; length <= good.size(); ++length) {
    SCOPED_TRACE(length);
    SetUp();
    UseArchive(good.substr(0, length));
    Capture();
    const int loaded = LoadDirectory(State());
    Console();
    EXPECT_EQ(loaded, length >= dir_size ? 1 : 0);
    std::free(State().DirImage);
    State().DirImage = nullptr;
  }
}

TEST_F(LoadDirectoryTest, DirectoryFillingTheWholeFileLoads) {
  ArchiveBuilder archive;
  archive.names = {"A"};
  archive.exts = {"", "B"};
  UseArchive(archive.Build());
  EXPECT_EQ(LoadDirectory(State()), 1);
  EXPECT_EQ(DirSize(State().DirImage), archive.FirstEntryPos());
}

}  // namespace
