#pragma once
// The step that opens the SDL audio device, starting SDL's sound system
// for it, and the step that closes it and shuts the sound system down.
// Where a PipeWire server answers and the user names none of SDL's other
// drivers (SDL_AUDIODRIVER unset, or pipewire) and no PulseAudio server
// instead (PULSE_SERVER without PIPEWIRE_REMOTE), the device is the speaker's
// own stream on it instead (pipewire_output.h), which rests between sounds
// rather than closing; SDL plays wherever that stream cannot start.
//
// Only the sound system's own thread calls these (sound_system_worker.h):
// SDL's audio start-up, shutdown, open and close are not safe against each
// other from two threads, and each may block for as long as a sound server
// takes to answer, which can be for ever while the server is stopped.

#include <cstdint>

// Mono, signed 16-bit, in buffers of each driver's own size
// (driver_choice.h).
struct SoundDeviceSpec {
  int sample_rate_hz;
  // SDL's audio callback, called on SDL's audio thread (or PipeWire's data
  // thread) for every buffer.
  void (*fill)(void* userdata, std::uint8_t* stream, int length_bytes);
  void* userdata;
};

struct OpenedDevice {
  std::uint32_t id = 0;  // 0: not open
  // The driver runs no thread of its own beside SDL's audio thread (the
  // disk and dummy drivers), so a device at rest can be held rather than
  // closed.
  bool threadless_driver = false;
  // A server's stream, whose buffers' length follows how it fares
  // (driver_choice.h), and whether it was opened with the long ones.
  bool server_stream = false;
  bool long_buffers = false;
  // The speaker's own stream, which rests by being made inactive and
  // resumes at the next cycle, without a new stream or thread.
  bool own_stream = false;
};

// The default device, started (not paused), in exactly the format of
// `spec`: SDL converts to whatever the hardware wants. An id of 0 when
// there is no device; the sound system is shut down again then.
OpenedDevice OpenSoundDevice(const SoundDeviceSpec& spec);

// Closes the device; the sound system is shut down too unless it sleeps
// while no device is open, and then stays for the next open.
void CloseSoundDevice(std::uint32_t id);
// Shuts the sound system down if it is still started: at the end.
void ShutSoundSystem();

// Whether SDL has found the open device `id` lost (its server ended): SDL
// then goes on calling back for buffers at the device's pace, into
// nothing. Never for the speaker's own stream, whose callbacks stop
// instead. Only reads: any thread may ask, while the device is open.
bool SoundDeviceLost(std::uint32_t id);
