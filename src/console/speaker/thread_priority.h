#pragma once
// Real-time scheduling for the thread that renders the speaker's buffers,
// so that a machine busy with other work does not make it late for the
// sound server's short queue.

#include <sys/types.h>

#include <vector>

// On the audio thread, at its first buffer: round-robin real-time
// scheduling at a low real-time priority, where the kernel grants it (a
// privileged process, or RLIMIT_RTPRIO as an audio group's limits give),
// not passed on to a child. A thread already real-time (SDL's, through
// rtkit, or PipeWire's own loop) is left as it is; where nothing is
// granted the thread goes on as it was, quietly.
void RaiseThisThreadToRealTime();

// The ids of this process's threads now.
std::vector<pid_t> ThreadsOfThisProcess();

// The same for every thread of this process not in `before`, the threads
// that opening a device started: a sound library's own thread that hands
// the server each buffer in time (PipeWire's client loop, which the server
// wakes every cycle of its graph) misses that cycle on a busy machine as
// surely as the audio thread would, and PipeWire does not always raise it
// itself.
void RaiseThreadsStartedSince(const std::vector<pid_t>& before);

// Whether a thread of this process can be given real-time scheduling: by
// the kernel (privilege, or an RLIMIT_RTPRIO above 0), or by rtkit, which
// SDL asks for its audio thread. Found by asking as the audio thread would,
// on a short-lived thread of its own: the calling thread is left as it was.
bool RealTimeWithinReach();
