#pragma once
// The top level: start-up, the endless main cycle, the launcher of the
// companion program and the one regular way out.

#include <string>

inline std::string ChildPath;
inline std::string ChildArgs;

[[noreturn]] void RunProgram();  // start-up and the main cycle; never returns
void LaunchSolver();
void ExecChild();
[[noreturn]] void QuitWithNotice();
