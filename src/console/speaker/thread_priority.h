#pragma once
// Real-time scheduling for the thread that renders the speaker's buffers,
// so that a machine busy with other work does not make it late for the
// sound server's short queue.

// On the audio thread, at its first buffer: round-robin real-time
// scheduling at a low real-time priority, where the kernel grants it (a
// privileged process, or RLIMIT_RTPRIO as an audio group's limits give),
// not passed on to a child. A thread already real-time (SDL's, through
// rtkit, or PipeWire's own loop) is left as it is; where nothing is
// granted the thread goes on as it was, quietly.
void RaiseThisThreadToRealTime();
