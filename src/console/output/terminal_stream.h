#pragma once
// Every byte for the terminal, in the order it is made: what curses has
// written into its capture, then the program's own, queued and written out
// through the one writer. One per process, as curses is. It outlives an
// output that failed to start, since the undo of what that start changed
// still writes.

#include <cstdio>
#include <string>
#include <string_view>

#include "console/output/terminal_writer.h"

// The capture for newterm; false when none can be made.
bool StartCursesCapture();
FILE* CursesFile();

// Queues what curses has written so far.
void TakeCursesBytes();
// The same, less every occurrence of `dropped` (none when it is empty).
// Curses' screen bytes hold no escape character of their own, so a control
// string of the type is found only where curses sent it.
void TakeCursesBytesWithout(std::string_view dropped);
// Bytes after all that curses has written, written out at once.
void EmitNow(const std::string& bytes);
// Bytes after all that curses has written, queued to go out with the next
// write: the modes set before an update go out with it.
void EmitQueued(const std::string& bytes);
// A terminfo string through tputs, which keeps its padding; queued, to go
// out with the next write.
void EmitTerminfo(const char* value);
// Queues the update curses has just written (bytes queued before it stay
// before it), then `after` in it, wrapped in the begin and end of
// synchronized output when `synchronized`; an update of no bytes stays
// empty. `whole_screen`: it repaints the whole screen from a cleared one,
// and replaces the updates still queued that have not begun.
void QueueUpdate(bool synchronized, std::string_view after = {}, bool whole_screen = false);
// What ends whatever a cut in the program's bytes may have left open: the
// sequence in progress (CAN), the synchronized update, then the
// attributes (`attributes_off`).
std::string EndOfCut(bool synchronized, std::string_view attributes_off);

TerminalWriter& StreamWriter();
