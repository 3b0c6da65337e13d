#include "group/group.h"

#include <algorithm>
#include <functional>

#include "archive/format.h"
#include "platform/platform.h"
#include "tests/support/archive_builder.h"
#include "tests/support/core_test.h"

namespace {

class GroupTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Disk().folders.insert("/out");
    archive_ = SampleArchive().Build();
    UseArchive(archive_);
  }
  std::string& OnDisk() { return Disk().files["/a.arc"]; }
  std::string archive_;
  const std::uint32_t dir_size_ = SampleArchive().FirstEntryPos() + 3 * 8;
};

// Three entry files of 10, 7 and 0 bytes: blocks at L, L + 42 and L + 81, the
// archive 113 bytes longer, block_opaque carried over, and no other directory
// byte changed. The second file is shorter than the block it replaces, so
// both size fields of its header are its own, not the old block's.
TEST_F(GroupTest, AppendsBlocksBackToBackAndRepointsOnlyTheirEntries) {
  const std::size_t length = archive_.size();
  Disk().files["/out/0044_TILES.DAT"] = "ten bytes!";
  Disk().files["/out/004C_MAP.DAT"] = "shorter";
  Disk().files["/out/0054_SPRITES8.DAT"] = "";
  Capture();
  ASSERT_EQ(GroupArchive(State()), OUTCOME_DONE);
  EXPECT_EQ(Console(), "/out/0044_TILES.DAT\n/out/004C_MAP.DAT\n/out/0054_SPRITES8.DAT\n");

  const std::string& now = OnDisk();
  ASSERT_EQ(now.size(), length + 113);
  EXPECT_EQ(now.substr(0, length).substr(dir_size_), archive_.substr(dir_size_));
  EXPECT_EQ(U32At(now, 0x44 + 4), length);
  EXPECT_EQ(U32At(now, 0x4C + 4), length + 42);
  EXPECT_EQ(U32At(now, 0x54 + 4), length + 81);
  std::string expected_dir = archive_.substr(0, dir_size_);
  for (std::size_t field : {0x44 + 4, 0x4C + 4, 0x54 + 4}) {
    expected_dir.replace(field, 4, now.substr(field, 4));
  }
  EXPECT_EQ(now.substr(0, dir_size_), expected_dir);

  const ArchiveBuilder sample = SampleArchive();
  const std::string first = now.substr(length, 42);
  EXPECT_EQ(U32At(first, 0), 10u);
  EXPECT_EQ(U32At(first, 4), 10u);
  EXPECT_EQ(first.substr(8, 24), archive_.substr(sample.BlockOffset(0) + 8, 24));
  EXPECT_EQ(first.substr(32), "ten bytes!");
  const std::string map = now.substr(length + 42, 39);
  EXPECT_EQ(U32At(map, 0), 7u);
  EXPECT_EQ(U32At(map, 4), 7u);
  EXPECT_EQ(map.substr(8, 24), archive_.substr(sample.BlockOffset(1) + 8, 24));
  EXPECT_EQ(map.substr(32), "shorter");
  const std::string third = now.substr(length + 81);
  EXPECT_EQ(third.substr(0, 8), std::string(8, '\0'));
  EXPECT_EQ(third.substr(8), archive_.substr(sample.BlockOffset(2) + 8, 24));

  // The blocks reach the disk before the directory that names them.
  // The directory goes back in one write call when the OS takes it whole.
  // Ctrl-C and the like wait from before that write until its flush is over.
  const Calls tail = CallsStartingWith({"Flush", "WriteSome", "HoldOff", "LetEnding"});
  EXPECT_EQ(tail, (Calls{"Flush /a.arc", "HoldOffEndingSignals",
                         "WriteSome /a.arc " + std::to_string(dir_size_), "Flush /a.arc",
                         "LetEndingSignalsIn"}));
}

TEST_F(GroupTest, NoEntryFileWritesTheSameDirectoryBack) {
  Capture();
  EXPECT_EQ(GroupArchive(State()), OUTCOME_DONE);
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(OnDisk(), archive_);
}

// Every failure once the archive is taken for update, and before the
// directory write, ends the run with status 5 and says so, and the directory
// on disk is the old one: the blocks appended so far are named by nothing.
TEST_F(GroupTest, FailuresAfterTheUpdateOpenAreReportedAndLeaveTheOldDirectory) {
  const std::string both = "/out/0044_TILES.DAT\n/out/004C_MAP.DAT\n";
  const std::string first_old = std::to_string(SampleArchive().BlockOffset(0));
  // Fails `line` whenever it comes.
  const auto failing = [](const char* line) {
    return [line](const std::string&) { Disk().failing.insert(line); };
  };
  struct Row {
    const char* name;
    std::function<void(const std::string&)> arm;  // sees each call's line
    std::string console;
  };
  const Row rows[] = {
      {"first block header", failing("Write /a.arc 32"), "Error writing to file in Copy...\n"},
      {"second block data", failing("Write /a.arc 4"),
       "/out/0044_TILES.DAT\nError writing to file in Copy...\n"},
      {"old header read fails",
       [](const std::string& line) {
         if (line == "Open /a.arc update") Disk().failing.insert("Read /a.arc 32");
       },
       "Error reading from file in Copy...\n"},
      {"old header read comes back short",
       [first_old](const std::string& line) {
         if (line == "Seek /a.arc " + first_old + " 0") Disk().read_limit = 10;
       },
       "Error reading from file in Copy...\n"},
      {"flush before the directory", failing("Flush /a.arc"), both + "Can't update file /a.arc\n"},
      {"move back to the directory, once the blocks are in",
       [](const std::string& line) {
         if (line == "Flush /a.arc") Disk().failing.insert("Seek /a.arc 0 0");
       },
       both + "Can't update file /a.arc\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    Disk().files["/out/0044_TILES.DAT"] = "one";
    Disk().files["/out/004C_MAP.DAT"] = "four";
    Disk().on_call = row.arm;
    Capture();
    EXPECT_EQ(GroupArchive(State()), OUTCOME_ABANDONED);
    EXPECT_EQ(Console(), row.console);
    EXPECT_EQ(OnDisk().substr(0, archive_.size()), archive_);
    EXPECT_EQ(CallsStartingWith({"WriteSome", "HoldOff"}), Calls{});
  }
}

// The directory write fails (wholly, or after part of it), or its flush does:
// the old directory is written back, and the reason says exactly what the
// disk then holds, whether putting it back and flushing it worked or not. The
// run ends with status 5 each time, the signal hold over only after all that.
TEST_F(GroupTest, ARestoreSaysWhatItLeftOnTheDisk) {
  ASSERT_EQ(dir_size_, 92u);
  // How each WriteSome call of the run goes: it stores at most this many
  // bytes, 0 for a call that fails.
  using Script = std::vector<std::uint32_t>;
  constexpr std::uint32_t WHOLE = 0xFFFFFFFF;
  const struct {
    const char* name;
    Script writes;  // the new directory's calls
    bool flushed;   // the new directory's flush, when it was written whole
    const char* reason;
    std::uint32_t new_up_to;  // the new directory reached the disk up to here
  } writes[] = {
      {"write short", {80, 0}, true, "the new directory could not be written whole", 80},
      {"write failing", {0}, true, "the new directory could not be written whole", 0},
      {"flush failing", {WHOLE}, false, "the new directory could not be flushed to disk", 92},
  };
  const struct {
    const char* name;
    Script writes;
    std::uint32_t old_up_to;  // the old directory is back up to here
  } restores[] = {{"restore whole", {WHOLE}, 92},
                  {"restore in two calls", {40, WHOLE}, 92},
                  {"restore short", {40, 0}, 40},
                  {"restore failing", {0}, 0}};
  const std::string grouped = [this] {
    Disk().files["/out/0044_TILES.DAT"] = "one";
    Disk().files["/out/004C_MAP.DAT"] = "four";
    Capture();
    EXPECT_EQ(GroupArchive(State()), OUTCOME_DONE);
    Console();
    return OnDisk().substr(0, dir_size_);
  }();
  const std::string old = archive_.substr(0, dir_size_);
  for (const auto& write : writes) {
    for (const auto& restore : restores) {
      for (const bool flush_ok : {true, false}) {
        SCOPED_TRACE(std::string(write.name) + ", " + restore.name +
                     (flush_ok ? ", flush ok" : ", flush failing"));
        SetUp();
        Disk().files["/out/0044_TILES.DAT"] = "one";
        Disk().files["/out/004C_MAP.DAT"] = "four";
        Script script = write.writes;
        script.insert(script.end(), restore.writes.begin(), restore.writes.end());
        // The flushes: before the directory, after it when it was whole, after the restore.
        std::vector<bool> flushes = {true};
        if (write.new_up_to == dir_size_) flushes.push_back(write.flushed);
        flushes.push_back(flush_ok);
        std::size_t write_calls = 0, flush_calls = 0;
        Disk().on_call = [&](const std::string& line) {
          Disk().write_limit = WHOLE;
          Disk().failing.erase(line);
          bool fails = false;
          if (line.rfind("WriteSome", 0) == 0 && write_calls < script.size()) {
            fails = script[write_calls] == 0;
            Disk().write_limit = script[write_calls++];
          } else if (line == "Flush /a.arc" && flush_calls < flushes.size()) {
            fails = !flushes[flush_calls++];
          }
          if (fails) Disk().failing.insert(line);
        };
        Capture();
        EXPECT_EQ(GroupArchive(State()), OUTCOME_ABANDONED);
        EXPECT_EQ(Console(), "/out/0044_TILES.DAT\n/out/004C_MAP.DAT\nCan't update file /a.arc\n");
        EXPECT_EQ(write_calls, script.size());

        const bool back = restore.old_up_to == dir_size_;
        const std::string restored =
            !back ? "the old directory could not be written back: the directory may be part "
                    "old, part new, and grouping the same folder again completes it"
            : flush_ok ? "the old directory was written back and flushed"
                       : "the old directory was written back, but could not be flushed to disk";
        EXPECT_EQ(Errors(), "vornith: /a.arc: " + std::string(write.reason) + "; " + restored + "\n");

        // The old image up to where the restore stopped, then the new one up to
        // where the write stopped, then the old one.
        std::string expected = old;
        const std::uint32_t from = restore.old_up_to;
        if (write.new_up_to > from) {
          expected.replace(from, write.new_up_to - from, grouped, from, write.new_up_to - from);
        }
        EXPECT_EQ(OnDisk().substr(0, dir_size_), expected);
        EXPECT_EQ(OnDisk().substr(dir_size_, archive_.size() - dir_size_),
                  archive_.substr(dir_size_));

        // Held from before the new directory's first call until after the restore's last.
        const Calls held = CallsStartingWith({"HoldOff", "LetEnding", "WriteSome"});
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held.front(), "HoldOffEndingSignals");
        EXPECT_EQ(held.back(), "LetEndingSignalsIn");
        EXPECT_EQ(held.size(), script.size() + 2);
      }
    }
  }
}

// The OS may take fewer bytes than asked in one call (Linux writes at most
// 0x7ffff000): the directory is written on from where each call stopped, all
// under one hold, and grouped whole.
TEST_F(GroupTest, ADirectoryTheOSTakesInPiecesIsWrittenWhole) {
  Disk().files["/out/0044_TILES.DAT"] = "one";
  Disk().files["/out/004C_MAP.DAT"] = "four";
  Capture();
  ASSERT_EQ(GroupArchive(State()), OUTCOME_DONE);
  Console();
  const std::string whole = OnDisk();
  for (const std::uint32_t limit : {1u, 7u, 40u, 91u, 92u}) {
    SCOPED_TRACE(limit);
    SetUp();
    Disk().files["/out/0044_TILES.DAT"] = "one";
    Disk().files["/out/004C_MAP.DAT"] = "four";
    Disk().on_call = [limit](const std::string& line) {
      Disk().write_limit = line.rfind("WriteSome", 0) == 0 ? limit : 0xFFFFFFFF;
    };
    Capture();
    ASSERT_EQ(GroupArchive(State()), OUTCOME_DONE);
    Console();
    EXPECT_EQ(OnDisk(), whole);
    Calls expected = {"HoldOffEndingSignals"};
    for (std::uint32_t left = dir_size_; left > 0; left -= std::min(left, limit)) {
      expected.push_back("WriteSome /a.arc " + std::to_string(left));
    }
    expected.push_back("LetEndingSignalsIn");
    EXPECT_EQ(CallsStartingWith({"HoldOff", "WriteSome", "LetEnding"}), expected);
  }
}

TEST_F(GroupTest, AShortOldHeaderCountsAsZeros) {
  ArchiveBuilder sample = SampleArchive();
  sample.entries[0].block = -1;
  archive_ = sample.Build();
  sample.entries[0].raw_offset = static_cast<std::uint32_t>(archive_.size() - 20);
  archive_ = sample.Build();
  UseArchive(archive_);
  Disk().files["/out/0044_TILES.DAT"] = "x";
  ASSERT_EQ(GroupArchive(State()), OUTCOME_DONE);
  const std::string header = OnDisk().substr(archive_.size(), 32);
  EXPECT_EQ(header.substr(8, 12), archive_.substr(archive_.size() - 12));
  EXPECT_EQ(header.substr(20), std::string(12, '\0'));
}

// An old data_offset at the archive's old end names no bytes at all: what this
// run appended there belongs to another entry and must not be copied.
TEST_F(GroupTest, AnOldHeaderPastTheOldEndCountsAsZeros) {
  ArchiveBuilder sample = SampleArchive();
  sample.entries[1].block = -1;
  sample.entries[1].raw_offset = static_cast<std::uint32_t>(archive_.size());
  archive_ = sample.Build();
  UseArchive(archive_);
  Disk().files["/out/0044_TILES.DAT"] = "first";
  Disk().files["/out/004C_MAP.DAT"] = "second";
  ASSERT_EQ(GroupArchive(State()), OUTCOME_DONE);
  const std::string second_header = OnDisk().substr(archive_.size() + 32 + 5, 32);
  EXPECT_EQ(second_header.substr(8), std::string(24, '\0'));
}

TEST_F(GroupTest, AnArchiveWhoseEndCannotBeReachedIsNotUpdated) {
  Disk().files["/out/0044_TILES.DAT"] = "x";
  Disk().failing = {"Seek /a.arc 0 2"};  // to the end, before anything is written
  Capture();
  EXPECT_EQ(GroupArchive(State()), OUTCOME_REFUSED);
  EXPECT_EQ(Console(), "Can't update file /a.arc\n");
  EXPECT_EQ(OnDisk(), archive_);
}

TEST_F(GroupTest, AnArchiveHeldElsewhereIsNotUpdated) {
  FileRef other;
  ASSERT_TRUE(OpenPath("/a.arc", OPEN_SHARED_READ, &other));
  Disk().files["/out/0044_TILES.DAT"] = "x";
  Capture();
  EXPECT_EQ(GroupArchive(State()), OUTCOME_REFUSED);
  EXPECT_EQ(Console(), "Can't update file /a.arc\n");
  EXPECT_EQ(OnDisk(), archive_);
}

// Between the load and the exclusive open the archive is not held: another
// process may remove it, lock it or group it first.
TEST_F(GroupTest, AnArchiveChangedBeforeTheUpdateIsLeftAlone) {
  const struct {
    const char* name;
    std::function<void()> change;
    std::string expected;
  } cases[] = {
      {"removed", [] { Disk().files.erase("/a.arc"); }, ""},
      {"made read-only", [] { Disk().failing.insert("Open /a.arc update"); }, archive_},
      {"grouped by another run",
       [this] { Disk().files["/a.arc"][0x44 + 4] ^= 0x01; },
       [this] {
         std::string changed = archive_;
         changed[0x44 + 4] ^= 0x01;
         return changed;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Disk().files["/out/0044_TILES.DAT"] = "new";
    Disk().on_call = [&c](const std::string& line) {
      if (line == "Close /a.arc") c.change();
    };
    Capture();
    EXPECT_EQ(GroupArchive(State()), OUTCOME_REFUSED);
    EXPECT_EQ(Console(), "Can't update file /a.arc\n");
    EXPECT_EQ(Disk().files.count("/a.arc") ? OnDisk() : "", c.expected);
  }
}

TEST_F(GroupTest, NamesOutsideTheFolderAreNeverOpened) {
  ArchiveBuilder archive;
  archive.names = {"/../../x"};
  archive.exts = {"", "E"};
  archive.AddEntry(0, 1, archive.AddBlock("old"));
  archive_ = archive.Build();
  UseArchive(archive_);
  Disk().files["/x.E"] = "secret";
  // Only the archive may be touched: any other call fails, as well as showing in the record.
  const std::string dir_size = std::to_string(archive_.size() - 32 - 3);
  // The folder is held, never looked into.
  Disk().expected = {"Open /a.arc read", "Read /a.arc 32", "Seek /a.arc 0 0",
                     "Read /a.arc " + dir_size, "Close /a.arc", "OpenFolder /out/",
                     "Open /a.arc update", "Seek /a.arc 0 2", "CloseFolder /out/",
                     "Flush /a.arc", "HoldOffEndingSignals", "WriteSome /a.arc " + dir_size,
                     "LetEndingSignalsIn"};
  Capture();
  EXPECT_EQ(GroupArchive(State()), OUTCOME_DONE);
  EXPECT_EQ(Console(), "");
  for (const std::string& call : Disk().calls) {
    EXPECT_EQ(Disk().expected.count(call), 1u) << call;
  }
  EXPECT_EQ(OnDisk(), archive_);
}

// A folder group cannot look into would drop every edit in it without a word:
// it is named once, and the archive is not even opened for update.
TEST_F(GroupTest, AFolderThatCannotBeOpenedIsNamedAndTheArchiveLeftAlone) {
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"no such folder", [] { Disk().folders.erase("/out"); }},
      {"a file by that name", [] {
         Disk().folders.erase("/out");
         Disk().files["/out"] = "not a folder";
       }},
      {"the open refused", [] { Disk().failing.insert("OpenFolder /out/"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Disk().files["/out/0044_TILES.DAT"] = "an edit";
    c.arrange();
    Capture();
    EXPECT_EQ(GroupArchive(State()), OUTCOME_DONE);
    EXPECT_EQ(Console(), "Can't open folder /out/\n");
    EXPECT_EQ(CallsStartingWith({"Open", "Write", "Flush"}),
              (Calls{"Open /a.arc read", "OpenFolder /out/"}));
    EXPECT_EQ(OnDisk(), archive_);
  }
}

// The folder removed while group walks it: said once, and nothing more is
// looked for in it, nor at its path; what was taken before is kept.
TEST_F(GroupTest, AFolderRemovedDuringTheRunIsNamedOnceAndWhatWasTakenKept) {
  Disk().files["/out/0044_TILES.DAT"] = "taken";
  Disk().files["/out/004C_MAP.DAT"] = "lost with the folder";
  Disk().files["/other/0054_SPRITES8.DAT"] = "never read";
  Disk().on_call = [](const std::string& line) {
    if (line != "Close /out/0044_TILES.DAT") return;
    Disk().folders.erase("/out");
    Disk().files.erase("/out/004C_MAP.DAT");
    Disk().links.insert("/out");  // a link to /other in its place
  };
  Capture();
  EXPECT_EQ(GroupArchive(State()), OUTCOME_DONE);
  EXPECT_EQ(Console(), "/out/0044_TILES.DAT\nCan't open folder /out/\n");
  EXPECT_EQ(CallsStartingWith({"OpenFolder", "OpenIn", "FolderRemoved"}),
            (Calls{"OpenFolder /out/", "OpenIn /out/ 0044_TILES.DAT read",
                   "OpenIn /out/ 004C_MAP.DAT read", "FolderRemoved /out/"}));
  const std::string& now = OnDisk();
  EXPECT_EQ(U32At(now, 0x44 + 4), archive_.size());
  EXPECT_EQ(now.substr(archive_.size() + 32), "taken");
  EXPECT_EQ(U32At(now, 0x4C + 4), U32At(archive_, 0x4C + 4));
}

// A power cut during the directory write leaves on the disk the new image up
// to some sector and the old one behind it. Every data_offset lies at a
// multiple of 4, so no sector boundary splits one: each entry names its old
// block or its new one, flushed before the write began, never a mix.
TEST_F(GroupTest, APowerCutInTheDirectoryWriteLeavesEachEntryOldOrNew) {
  const struct {
    const char* name;
    int entries;
  } cases[] = {{"one sector", 40}, {"two pages", 1000}, {"many pages", 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveBuilder archive;
    archive.names = {"F"};
    archive.exts = {"", "B"};
    for (int i = 0; i < c.entries; ++i) {
      archive.AddEntry(0, 1, archive.AddBlock("old " + std::to_string(i)));
    }
    const std::string original = archive.Build();
    const std::uint32_t dir_size = archive.FirstEntryPos() + 8 * c.entries;
    // Every third entry has an edited file.
    auto arrange = [&] {
      SetUp();
      UseArchive(original);
      for (int i = 0; i < c.entries; i += 3) {
        Disk().files["/out/" + EntryFileName(archive.FirstEntryPos() + 8 * i, "F", "B")] =
            "new " + std::to_string(i);
      }
    };
    arrange();
    Capture();
    ASSERT_EQ(GroupArchive(State()), OUTCOME_DONE);
    Console();
    const std::string whole = OnDisk();
    std::vector<std::uint32_t> cuts;
    for (std::uint32_t cut = 0; cut < dir_size; cut += 512) cuts.push_back(cut);
    cuts.push_back(dir_size);
    for (const std::uint32_t cut : cuts) {
      SCOPED_TRACE(cut);
      arrange();
      Disk().power_cut_after = cut;
      Capture();
      EXPECT_THROW(static_cast<void>(GroupArchive(State())), PowerCut);
      Console();
      const std::string now = OnDisk();
      ASSERT_EQ(now.size(), whole.size());
      EXPECT_EQ(now.substr(dir_size), whole.substr(dir_size));
      EXPECT_EQ(CallsStartingWith({"Flush", "WriteSome"}),
                (Calls{"Flush /a.arc", "WriteSome /a.arc " + std::to_string(dir_size)}));
      for (std::uint32_t at = 0; at < dir_size; at += 4) {
        const std::uint32_t field = U32At(now, at);
        if (field != U32At(whole, at) && field != U32At(original, at)) {
          ADD_FAILURE() << "the field at " << at << " is neither old nor new";
        }
      }
      // The cut really fell where it claims: the image is new before it, old behind it.
      EXPECT_EQ(now.compare(0, cut, whole, 0, cut), 0);
      EXPECT_EQ(now.compare(cut, dir_size - cut, original, cut, dir_size - cut), 0);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
