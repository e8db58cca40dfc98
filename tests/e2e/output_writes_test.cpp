// Each update of the screen reaches the terminal in one write, so that a
// terminal can never paint half of one: seen in the program's own system
// calls, traced while it draws the title screen and moves through the menus.

#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pty_program.h"
#include "syscall_trace.h"
#include "tmux_session.h"

namespace {

// Written in one piece by the updates that light each main menu item.
constexpr const char* kLitItemWords[3] = {"ABOUT", "SOLVE", "QUIT"};

std::string Described(const std::vector<UpdateWrites>& updates) {
  std::ostringstream text;
  for (const UpdateWrites& update : updates) {
    text << "[" << update.bytes.size() << " writes, " << update.total_bytes << " B]";
  }
  return text.str();
}

std::size_t UpdatesSoFar(const SyscallTrace& trace) {
  return WritesBetweenWaits(trace.Calls(), STDOUT_FILENO).size();
}

// Until an update more than `updates` has been written and the program
// waits again.
bool NextUpdateDone(const SyscallTrace& trace, std::size_t updates) {
  return !trace.Calls().empty() && trace.Calls().back().kind == TracedCall::Kind::kWait &&
         UpdatesSoFar(trace) > updates;
}

TEST(UpdateWrites, EachUpdateGoesOutInOneWrite) {
  PtyProgram tgp;
  SyscallTrace trace(tgp.Pid());
  ASSERT_TRUE(trace.Attached()) << "cannot trace the program";
  ASSERT_TRUE(trace.FollowUntil(
      [&] { return tgp.Output().find("(C) 1993 QEN") != std::string::npos; }, kScreenTimeout_ms))
      << tgp.Output();
  ASSERT_TRUE(trace.FollowUntil([&] { return NextUpdateDone(trace, 0); }, kScreenTimeout_ms));
  const std::size_t title_updates = UpdatesSoFar(trace);
  // "M" lights the next item, three times round to the first.
  for (int move = 1; move <= 3; ++move) {
    const std::size_t before = UpdatesSoFar(trace);
    const std::size_t shown = tgp.Output().size();
    tgp.Send("M");
    ASSERT_TRUE(trace.FollowUntil(
        [&] {
          return tgp.Output().find(kLitItemWords[move % 3], shown) != std::string::npos &&
                 NextUpdateDone(trace, before);
        },
        kScreenTimeout_ms))
        << "move " << move;
  }
  trace.Detach();
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);

  const std::vector<UpdateWrites> updates = WritesBetweenWaits(trace.Calls(), STDOUT_FILENO);
  // The intro's frames and the title screen, then one update per move.
  ASSERT_GE(updates.size(), title_updates + 3) << Described(updates);
  for (const UpdateWrites& update : updates) {
    EXPECT_EQ(update.bytes.size(), 1u) << Described(updates);
  }
  for (const TracedCall& call : trace.Calls()) {
    if (call.kind == TracedCall::Kind::kWrite && call.fd == STDOUT_FILENO) {
      EXPECT_EQ(call.result, call.requested) << "a write the terminal did not take whole";
    }
  }
}

}  // namespace
