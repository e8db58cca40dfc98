#pragma once
// Runs a case in a child process of its own, for what changes the whole
// process (signal handlers and masks, curses, standard output), and hands
// back the report the case wrote. The case runs on a pseudo-terminal of its
// own (80x25) as standard input and output unless it opens its own; the
// child keeps the master side, and the parent drains it all along when
// asked, so that a case that draws much never blocks on a full terminal.

#include <functional>
#include <string>

// `scene(master_fd)` returns the report. Its result, or what went wrong
// (an exit other than normal, or no end within 60 s).
std::string ReportFromChild(const std::function<std::string(int master_fd)>& scene,
                            bool drain_terminal = false);

// In the child: what reaches the master side while `step` runs, up to a
// marker written straight to standard output after it; read all along, so
// that nothing `step` writes waits. Empty when nothing comes for 10 s.
std::string MasterBytesWhile(int master_fd, const std::function<void()>& step);
