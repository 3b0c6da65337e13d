/*
 * Checks that PrintPathLine shows each byte from 0x01 to 0x1F and 0x7F in a path as '?', while
 * bytes from 0x80 up, the space and printable ASCII stay as they are. Each case compares the whole
 * captured line, newline included.
 */
#include "archive/console.h"

#include <string>

#include "tests/support/core_test.h"

namespace {

class PrintPathLineTest : public CoreTest {};

TEST_F(PrintPathLineTest, ControlBytesShowAsQuestionMarks) {
  const struct {
    const char* name;
    std::string path, shown;
  } cases[] = {
      {"newline and carriage return", "/out/a\nb\rc", "/out/a?b?c"},
      {"escape sequence", "/out/\x1b[2J", "/out/?[2J"},
      {"first and last control bytes", "/\x01\x1f_", "/??_"},
      {"delete", "/out/x\x7fy", "/out/x?y"},
      {"bytes from 0x80 up and the space stay", "/out/\x80 \xe9\xff", "/out/\x80 \xe9\xff"},
      {"printable ASCII stays", "/out/0044_A~!.DAT", "/out/0044_A~!.DAT"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Capture();
    PrintPathLine("Can't create file ", c.path.c_str());
    EXPECT_EQ(Console(), "Can't create file " + c.shown + "\n");
  }
}

TEST_F(PrintPathLineTest, LongPathsAreShownWholeWithTheTextAfter) {
  // Control bytes on both sides of every 256-byte piece.
  std::string path, shown;
  for (int i = 0; i < 1000; ++i) {
    // For i below 1000 this marks i = 0, 255, 510, 511, 765 and 767 as newlines; every other byte
    // is a letter cycling from 'a'.
    const bool control = i % 255 == 0 || i % 256 == 255;
    path += control ? '\n' : static_cast<char>('a' + i % 26);
    shown += control ? '?' : static_cast<char>('a' + i % 26);
  }
  Capture();
  PrintPathLine("", path.c_str(), "...");
  EXPECT_EQ(Console(), shown + "...\n");
}

}  // namespace
