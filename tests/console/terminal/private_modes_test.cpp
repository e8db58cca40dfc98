#include "console/terminal/private_modes.h"
#include "console/terminal/terminfo.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <string>

namespace {

struct TypeCase {
  const char* term;
  bool xterm_modes;
};

class XtermModesTest : public ::testing::TestWithParam<TypeCase> {};

// Which installed terminal types get xterm's private modes: the xterm family,
// and none of the multiplexers or consoles, which would only drop them.
TEST_P(XtermModesTest, FromTheTypesOwnStrings) {
  const TypeCase& c = GetParam();
  int status = 0;
  ASSERT_EQ(setupterm(c.term, STDERR_FILENO, &status), OK) << c.term << " is not installed";
  const bool uses = UsesXtermModes(TerminfoString("smm"), TerminfoString("cnorm"), TerminfoString("cvvis"));
  del_curterm(cur_term);
  cur_term = nullptr;
  EXPECT_EQ(uses, c.xterm_modes) << c.term;
}

INSTANTIATE_TEST_SUITE_P(
    InstalledTypes, XtermModesTest,
    ::testing::Values(TypeCase{"xterm-256color", true}, TypeCase{"xterm", true},
                      TypeCase{"xterm-direct", true}, TypeCase{"tmux-256color", false},
                      TypeCase{"tmux", false}, TypeCase{"screen-256color", false},
                      TypeCase{"screen", false}, TypeCase{"rxvt", false},
                      TypeCase{"linux", false}),
    [](const ::testing::TestParamInfo<TypeCase>& info) {
      std::string name = info.param.term;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

// Elsewhere nothing but the standard modes goes out: no save, no restore, no
// xterm-only mode that an unknown terminal might take for something else.
TEST(XtermModes, OtherTerminalsGetOnlyTheModesLeftByChildren) {
  EXPECT_EQ(SavedModesAtStart(false), "");
  EXPECT_EQ(ProgramModes(false), "");
  const std::string user = ModesLeftByChildrenOff() + ProgramModesOff(false) + RestoredModes(false);
  EXPECT_EQ(user.find("s"), std::string::npos);
  EXPECT_EQ(user.find("r"), std::string::npos);
  EXPECT_EQ(user.find("1036"), std::string::npos);
  EXPECT_NE(user.find("\x1b[?1000l"), std::string::npos);
  EXPECT_NE(user.find("\x1b[?7h"), std::string::npos);
}

}  // namespace
