#pragma once
// Whoever started the program may have left its terminal non-blocking
// (O_NONBLOCK). Curses retries at once a write that would block, so on a
// terminal that does not drain (a stopped terminal emulator) it would spin.
// For the program's run the terminal is blocking: a write waits until the
// terminal takes it. The flag belongs to the open file description, which
// the program shares with whoever started it, so it is put back on every way
// out, and while the program is stopped.

// Notes the file status flags of standard input and output and clears
// O_NONBLOCK on both. Called once, at the start.
void MakeTerminalBlocking();
// Clears O_NONBLOCK once more, after a child or a stop, keeping the flags
// noted at the start.
void KeepTerminalBlocking();
// Puts the flags noted at the start back. Async-signal-safe.
void RestoreTerminalBlocking();
