#pragma once
// Whether a job-control shell could continue the program once it stopped.
//
// A stopped process group is continued by the shell that runs it as a job,
// from the same session. Where there is none, the group is orphaned: no
// member has a parent in the same session but in another group, as under
// `xterm -e tgp` (the program leads its session) or a script that leads its
// session and runs the program without exec. There the kernel discards the
// stop signals of the terminal (SIGTSTP, SIGTTIN, SIGTTOU) for every process
// that has not caught them, since a stop would be for good; the program,
// which catches them, keeps the same rule.

// True when the program's process group is orphaned. Asked of the kernel
// through a short-lived child in the group, which either stops on a SIGTSTP
// (and is then ended) or goes on past it; not for a signal handler. The
// child's stop and end raise SIGCHLD, which the device's waits take as a
// wake-up.
bool ProcessGroupIsOrphaned();
