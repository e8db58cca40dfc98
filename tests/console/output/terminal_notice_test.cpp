// The notice of a terminal too small, broken to fit its width.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/output/terminal_output.h"

namespace {

struct WrapCase {
  const char* text;
  int columns;
  std::vector<std::string> lines;
};

TEST(WrappedAt, BreaksAtBlanksAndCutsOnlyWordsTooLong) {
  // The text is 19 characters long, so it fits at 19 and breaks at 18. The blank at a break
  // belongs to neither line. At 3 columns "least" is cut into "lea" and "st", and "80" starts a
  // new line because "st 80" would need five. Zero columns or an empty text give no lines at all,
  // not one empty line.
  const WrapCase cases[] = {
      {"at least 80 columns", 80, {"at least 80 columns"}},
      {"at least 80 columns", 19, {"at least 80 columns"}},
      {"at least 80 columns", 18, {"at least 80", "columns"}},
      {"at least 80 columns", 11, {"at least 80", "columns"}},
      {"at least 80 columns", 8, {"at least", "80", "columns"}},
      {"at least 80 columns", 3, {"at", "lea", "st", "80", "col", "umn", "s"}},
      {"at least 80 columns", 1, {"a", "t", "l", "e", "a", "s", "t", "8", "0", "c", "o", "l", "u",
                                  "m", "n", "s"}},
      {"at least 80 columns", 0, {}},
      {"", 10, {}},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(WrappedAt(c.text, c.columns), c.lines) << c.columns << " columns";
  }
}

}  // namespace
