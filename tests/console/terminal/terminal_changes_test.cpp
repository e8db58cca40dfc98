#include "console/terminal/terminal_changes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/terminal/write_once.h"

namespace {

// Standard input and output on a pseudo-terminal of the test's own for the
// length of a case, as the record works on those two descriptors.
class TerminalChangesOnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_fd_, &slave_fd_, nullptr, nullptr, nullptr), 0);
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    dup2(slave_fd_, STDIN_FILENO);
    dup2(slave_fd_, STDOUT_FILENO);
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    dup2(saved_in_, STDIN_FILENO);
    dup2(saved_out_, STDOUT_FILENO);
    for (int fd : {saved_in_, saved_out_, slave_fd_, master_fd_}) close(fd);
  }
  std::string Written() {
    std::string bytes;
    char buffer[256];
    for (ssize_t count; (count = read(master_fd_, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
  }
  static bool Echoes() {
    termios settings{};
    tcgetattr(STDIN_FILENO, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }
  static bool NonBlocking() { return (fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) != 0; }

  // A record with two display changes, A made before B, whose undo and
  // redo write their names, over a terminal that echoed and was
  // non-blocking when found.
  TerminalChanges Record() {
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    TerminalChanges changes;
    EXPECT_TRUE(changes.NoteFoundSettings());
    changes.MakeBlocking();
    termios raw = changes.FoundSettings();
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    changes.ChangeSettings(raw);
    for (const char* name : {"A", "B"}) {
      const std::string undo = std::string("undo-") + name + ";";
      const std::string redo = std::string("redo-") + name + ";";
      changes.Note({.undo = [=](HandOver) { WriteOnce(STDOUT_FILENO, undo); },
                    .redo = [=] { WriteOnce(STDOUT_FILENO, redo); },
                    .crash_bytes = std::string("crash-") + name + ";"});
    }
    Written();
    return changes;
  }

  int master_fd_ = -1;
  int slave_fd_ = -1;
  int saved_in_ = -1;
  int saved_out_ = -1;
};

TEST_F(TerminalChangesOnAPty, EachWayOutUndoesNewestFirstAndGivesBackWhatItShould) {
  struct Row {
    HandOver way;
    bool settings_back;  // the user's echo again
    bool flag_back;      // non-blocking again, as found
  };
  const Row rows[] = {
      {HandOver::kEnd, true, true},
      {HandOver::kStop, true, true},
      {HandOver::kChild, true, false},
      {HandOver::kChildStop, true, true},
      {HandOver::kChildAgain, false, false},
  };
  for (const Row& row : rows) {
    const int way = static_cast<int>(row.way);
    TerminalChanges changes = Record();
    ASSERT_FALSE(Echoes());
    ASSERT_FALSE(NonBlocking());
    changes.PutBack(row.way, "farewell");
    // The farewell is written on the user's screen, once the display is
    // the user's again; a closing newline would show ONLCR's effect.
    EXPECT_EQ(Written(), "undo-B;undo-A;farewell") << "way " << way;
    EXPECT_EQ(Echoes(), row.settings_back) << "way " << way;
    EXPECT_EQ(NonBlocking(), row.flag_back) << "way " << way;
  }
}

TEST_F(TerminalChangesOnAPty, TakingBackRedoesInTheOrderMadeAfterTheFileChanges) {
  TerminalChanges changes = Record();
  changes.PutBack(HandOver::kStop);
  Written();
  changes.TakeBack();
  EXPECT_EQ(Written(), "redo-A;redo-B;");
  EXPECT_FALSE(Echoes());
  EXPECT_FALSE(NonBlocking());
}

TEST_F(TerminalChangesOnAPty, TheEndComesOnce) {
  TerminalChanges changes = Record();
  changes.PutBack(HandOver::kEnd);
  Written();
  changes.PutBack(HandOver::kEnd, "again");
  EXPECT_EQ(Written(), "");
}

TEST_F(TerminalChangesOnAPty, ACrashWritesThePreparedBytesNewestFirstAsTheTerminalWasFound) {
  TerminalChanges changes = Record();
  TerminalChanges::UndoForCrash();
  EXPECT_EQ(Written(), "crash-B;crash-A;");
  EXPECT_TRUE(Echoes());
  EXPECT_TRUE(NonBlocking());
}

}  // namespace
