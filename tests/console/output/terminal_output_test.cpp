#include "console/output/terminfo.h"

#include <gtest/gtest.h>

namespace {

// The fatal-signal handler writes terminfo strings with write(), which
// cannot delay: padding would reach the terminal as text.
TEST(TerminalOutput, PaddingIsRemovedFromTerminfoStrings) {
  struct Row {
    const char* terminfo;
    const char* bytes;
  };
  const Row rows[] = {
      {"\x1b[?1049l", "\x1b[?1049l"},
      {"\x1b[H\x1b[2J$<50>", "\x1b[H\x1b[2J"},
      {"$<2*/>\x1b[m", "\x1b[m"},
      {"a$<5>b$<1.5>c", "abc"},
      {"$5 costs $<", "$5 costs $<"},  // no closing bracket: not padding
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(WithoutPadding(row.terminfo), row.bytes) << row.terminfo;
}

}  // namespace
