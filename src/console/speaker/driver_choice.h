#pragma once
// Which of SDL's audio drivers the speaker plays through. SDL starts the
// first driver that starts, whether or not it can open a device: on PipeWire
// without pipewire-pulse that is ALSA, which has no device there, while SDL's
// pipewire driver would play. So when the driver SDL chose cannot open a
// device, the others that may reach a sound server are tried in turn.
// Where PipeWire plays the machine's sound, its own driver goes first: it
// reaches the sink sooner than PulseAudio's driver through pipewire-pulse.
// That is the speaker's own choice, made only where the user has made none:
// SDL_AUDIODRIVER, when the user sets it, is obeyed alone, and a server the
// user names (PULSE_SERVER, PIPEWIRE_REMOTE) is where the sound goes, as
// SDL's own drivers would send it there.

#include <SDL.h>

#include <cstdint>
#include <string>

struct OpenedAudio {
  bool started = false;     // SDL's sound system is started, whether or not a device opened
  std::uint32_t device = 0;  // 0: no driver opened one
};

// The buffer the speaker asks of `driver` (one of SDL's names; null: none
// chosen yet), in samples at 48 kHz. A sound server's stream keeps only a
// buffer or two queued, so on PulseAudio and PipeWire a small one keeps a
// key's click close behind the key; SDL's disk and dummy drivers, which nobody hears, take long ones
// that wake the process least; ALSA and the others keep 10 ms, which a
// sound card's own period needs.
//
// A server's stream that cannot keep up (a server starved by a busy
// machine lets a queue of 256 samples run dry, and the sound breaks up)
// takes longer buffers at its next open, PulseAudio's 20 ms and PipeWire's
// 10 ms, and short ones again once it has gone a while without trouble:
// the audio thread decides by what its own stream does (buffer_policy.h)
// and says so here (SetServerBuffersLongUntil, a time on the monotonic
// clock, from any thread).
// Every open of a server's stream takes the longer buffers in a process
// whose threads the system grants no real-time scheduling (an ordinary
// user without rtkit or an audio group's limits), asked at the first: its
// audio thread, and most likely its server's, wait their turn behind any
// other work, and a queue of 5.3 ms ran dry there in about one intro in 35
// on an idle machine.
int BufferSamplesFor(const char* driver);
// The same with the server's buffers long, or not, whatever is in force.
int BufferSamplesFor(const char* driver, bool long_buffers);
void SetServerBuffersLongUntil(std::int64_t until_ns);

// The same for a server's stream in a process that cannot be given
// real-time scheduling (RealTimeWithinReach), asked once, at the first open
// of one, on the sound system's thread.
void LengthenServerBuffersWithoutRealTime();
// Whether that has been found: every server's stream then has the long
// buffers, whatever its policy says.
bool ServerBuffersAlwaysLong();
// Whether a server's stream opened now would have the long buffers.
bool ServerBuffersLongNow();

// Where the user has said the sound goes, from the environment.
struct UserSoundChoice {
  std::string driver;          // SDL_AUDIODRIVER; empty counts as unset, as for SDL
  bool pulse_server = false;   // PULSE_SERVER names a PulseAudio server
  bool pipewire_remote = false;  // PIPEWIRE_REMOTE names a PipeWire server
};
UserSoundChoice UserSoundChoiceNow();

// Whether the speaker plays through PipeWire (its own stream first) by
// `choice`: where the user names SDL's pipewire driver or a PipeWire
// server, or names nothing at all (and then only if a PipeWire server
// answers). A PulseAudio server the user names, and no PipeWire one, is
// reached through SDL's own choice of driver, which takes PULSE_SERVER:
// PulseAudio's driver, or ALSA through its pulse plugin.
bool PipeWireWanted(const UserSoundChoice& choice);

// Whether a PipeWire server answers where its clients look for it
// (PIPEWIRE_REMOTE, or pipewire-0 in the runtime folder): a driver whose
// server is not there fails to start anyway, and looking first saves
// loading its library for nothing.
bool PipeWireSocketExists();

// Whether `driver` (one of SDL's names, or null) plays through a sound
// server: SDL's pulseaudio and pipewire drivers.
bool IsServerDriver(const char* driver);

// Opens the default output of SDL's sound system, already started, with
// `wanted` but for the buffer, which is the current driver's own (above).
// The threads the open started are raised as the audio thread is
// (thread_priority.h).
std::uint32_t OpenDefaultOutput(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained);

// Starts SDL's sound system and opens its default output with `wanted`,
// exactly as asked but for the buffer, which is the driver's own (above).
// On failure the sound system is left as the last driver tried left it,
// for the caller to shut down.
OpenedAudio StartAudio(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained);
