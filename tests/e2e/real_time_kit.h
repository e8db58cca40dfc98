#pragma once
// rtkit as a desktop runs it, for the sound tests' ordinary user: a system
// bus of the test's own, polkit answering on it, and rtkit, which grants
// real-time scheduling to the threads of the users polkit allows; and the
// user's own session bus, as a desktop session has, on which SDL looks for
// its way to rtkit. Every process is started by the test and stopped by its
// id. scripts/test.sh installs them. polkit allows real-time scheduling to
// the user of an active login session, which the test user never has: the
// test's polkit alone reads a rule that allows it to that user, from a
// folder of the test's own mounted over polkit's rules folder in a mount
// namespace of its own, so that nothing on the machine changes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "test_user.h"

class RealTimeKit {
 public:
  explicit RealTimeKit(const TestUser& user);
  ~RealTimeKit();
  RealTimeKit(const RealTimeKit&) = delete;
  RealTimeKit& operator=(const RealTimeKit&) = delete;

  // Both buses up, and polkit and rtkit answering on the system bus.
  bool Ready() const { return ready_; }
  // What polkit and the buses wrote, for a failure's message.
  std::string Log() const;
  // Points this process's environment at the two buses, and with it every
  // program started from now on; put back as it was at the end.
  void Export();

 private:
  std::string directory_;
  std::string system_bus_, session_bus_;  // their addresses
  std::vector<pid_t> pids_;  // in the order they were started
  bool ready_ = false;
  bool exported_ = false;
  std::optional<std::string> saved_system_bus_, saved_session_bus_;
};

// Why rtkit cannot be run for the test user here (a program missing, no
// root for polkit's mount namespace, another rtkit running), or nothing
// when it can.
std::optional<std::string> WhyNoRealTimeKit();
