#pragma once
// The usual start-up guard for standard input, output and error.

// Opens on /dev/null any of descriptors 0, 1 and 2 that is closed, so that
// nothing the program opens later (a timer, the sound system's sockets)
// takes its number and is then used or passed on as one of them. Called
// first of all, before anything is opened. Ends the process with exit code 2
// in the rare case that /dev/null cannot be opened.
void OpenClosedStandardStreams();
