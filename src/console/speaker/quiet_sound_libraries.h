#pragma once
// Keeps the sound libraries off the program's standard error and its
// signals. SDL, ALSA, JACK and PipeWire print on their own while they start
// and look for a device; the program's own messages, and a companion that
// inherits standard error, must find it as the user gave it.

// On the sound system's thread, before the sound system first starts: SDL
// leaves SIGINT and SIGTERM alone and logs nowhere, and ALSA prints
// nothing.
void QuietenSoundLibraries();

// On the sound system's thread, before it starts any other: gives it a
// table of file descriptors of its own, which every thread it starts
// shares, so that StderrMuted points only that thread's standard error,
// and theirs, at /dev/null. Standard input and output stay: a crash
// handler puts the terminal back through them on whatever thread it runs.
// Where the kernel refuses (a sandbox may forbid unshare), the thread goes
// on sharing the program's, and a StderrMuted mutes the whole process's
// standard error.
void GiveThreadOwnDescriptors();

// Standard error on /dev/null while it lives: the thread's own (see
// GiveThreadOwnDescriptors), or else the whole process's. The saved copy is
// close-on-exec, so that nothing the sound system starts meanwhile
// inherits it. One at a time.
class StderrMuted {
 public:
  StderrMuted();
  ~StderrMuted();
  StderrMuted(const StderrMuted&) = delete;
  StderrMuted& operator=(const StderrMuted&) = delete;

 private:
  int saved_fd_ = -1;  // in the thread's own table
};

// From the program's thread, before it writes a message of its own or
// starts a companion: standard error back at once if a StderrMuted of the
// whole process has it (one held up in a sound server that does not
// answer); that StderrMuted then gives back nothing. Waits only for the
// two calls that point standard error elsewhere, never for the sound
// system.
void TakeBackStderr();
