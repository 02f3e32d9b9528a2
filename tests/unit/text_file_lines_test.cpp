#include "text/text_file_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Every line end and the end mark is found wherever it stands in a text
// longer than the scan's steps, and no byte that only resembles one (the
// same low bits, or next to it in value) is taken for it.
TEST(TextFileLines, LineBreakAtFindsEachBreakAtEveryPosition) {
  const std::string filler = "\x8A\x8D\x9A\x0B\x0C\x19\x1B\x0E\x09 abc\xFF";
  for (char brk : {'\n', '\r', posix::kEndMark}) {
    for (size_t size = 1; size <= 70; ++size) {
      for (size_t at = 0; at < size; ++at) {
        std::string text;
        for (size_t i = 0; i < size; ++i) text += filler[i % filler.size()];
        text[at] = brk;
        EXPECT_EQ(posix::LineBreakAt(text, 0), at) << "size " << size << " at " << at;
        EXPECT_EQ(posix::LineBreakAt(text, at), at);
        EXPECT_EQ(posix::LineBreakAt(text, at + 1), size) << "size " << size << " at " << at;
      }
    }
  }
  EXPECT_EQ(posix::LineBreakAt("", 0), 0u);
}

TEST(TextFileLines, NextTextLineSplitsEveryLineEnd) {
  const std::string text = "first\r\nsecond\nthird\rfourth\r\n\nlast";
  size_t pos = 0;
  std::string_view line;
  std::vector<std::string> lines;
  while (posix::NextTextLine(text, pos, line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", "fourth", "", "last"}));
}

}  // namespace
