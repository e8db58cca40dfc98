#include "console/speaker/sound_device.h"

#include <SDL.h>

#include "console/speaker/driver_choice.h"
#include "console/speaker/pipewire_output.h"
#include "console/speaker/thread_priority.h"

#include <memory>
#include <string_view>

namespace {

// The device id that stands for the speaker's own PipeWire stream, beyond
// any SDL gives.
constexpr std::uint32_t kOwnStreamId = 0xFFFF;

// The speaker's own stream on PipeWire, kept at rest between sounds.
std::unique_ptr<PipeWireOutput> own_stream;
// Set once the own stream could not start where it never has: SDL's drivers
// play from then on. Where it has played, a start that fails is a server
// gone for now, and the next sound tries it again.
bool own_stream_failed = false;
bool own_stream_played = false;

// Where PipeWire answers, the speaker plays through a stream of its own
// (pipewire_output.h), unless the user names another of SDL's drivers or a
// PulseAudio server: SDL_AUDIODRIVER=pipewire asks for PipeWire, and gets
// it so, and PIPEWIRE_REMOTE names the server the stream connects to.
bool OwnStreamWanted() {
  return !own_stream_failed && PipeWireWanted(UserSoundChoiceNow()) && PipeWireSocketExists();
}

bool OpenOwnStream(const SoundDeviceSpec& spec) {
  LengthenServerBuffersWithoutRealTime();
  const int samples = BufferSamplesFor("pipewire");
  // Buffers lengthened or shortened since it started: a new stream asks for
  // the new size.
  if (own_stream != nullptr && own_stream->buffer_samples() != samples) own_stream.reset();
  // Its server gone or restarted meanwhile: a new one, on the new server.
  if (own_stream != nullptr && !own_stream->Resume()) own_stream.reset();
  if (own_stream != nullptr) return true;
  const std::vector<pid_t> threads_before = ThreadsOfThisProcess();
  own_stream = PipeWireOutput::Start(spec, samples);
  if (own_stream == nullptr) {
    own_stream_failed = !own_stream_played;
    return false;
  }
  own_stream_played = true;
  RaiseThreadsStartedSince(threads_before);
  return true;
}

// Drivers that have no thread of their own beside SDL's audio thread. On
// PulseAudio a held stream would stay connected, run dry, and keep the
// server's sink from going idle; closed, it frees the sink, and opening it
// again takes about 3 ms.
bool Threadless(const char* driver) {
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "disk" || name == "dummy";
}

// Drivers whose sound system, started with no device open, sleeps until the
// server tells it something: PulseAudio's and PipeWire's each keep one
// thread waiting on the server's socket. Their sound system stays started
// while the device is closed at rest, so that the next sound only opens a
// stream, which on PipeWire is 10 ms sooner than starting it all again.
// ALSA's looks for new cards ten times a second, and is shut down.
bool SleepsWithoutDevice(const char* driver) { return IsServerDriver(driver); }

SDL_AudioSpec Wanted(const SoundDeviceSpec& spec) {
  SDL_AudioSpec wanted{};
  wanted.freq = spec.sample_rate_hz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = static_cast<Uint16>(BufferSamplesFor(nullptr));
  wanted.callback = spec.fill;
  wanted.userdata = spec.userdata;
  return wanted;
}

OpenedDevice Started(std::uint32_t device, const SDL_AudioSpec& obtained) {
  SDL_PauseAudioDevice(device, 0);
  const char* driver = SDL_GetCurrentAudioDriver();
  return {device, Threadless(driver), IsServerDriver(driver),
          IsServerDriver(driver) && obtained.samples != BufferSamplesFor(driver, false)};
}

}  // namespace

OpenedDevice OpenSoundDevice(const SoundDeviceSpec& spec) {
  if (OwnStreamWanted()) {
    if (OpenOwnStream(spec)) {
      return {kOwnStreamId, false, true,
              own_stream->buffer_samples() != BufferSamplesFor("pipewire", false), true};
    }
  }
  // SDL's audio thread asks for real-time scheduling, where the system
  // grants it by rtkit; where it does not, the audio thread asks the kernel
  // itself at its first buffer (thread_priority.h). A user's own setting
  // of the hint stands.
  SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
  const SDL_AudioSpec wanted = Wanted(spec);
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
    // Kept started from the last open (see SleepsWithoutDevice).
    SDL_AudioSpec obtained{};
    const std::uint32_t device = OpenDefaultOutput(wanted, &obtained);
    if (device != 0) return Started(device, obtained);
    // Its server gone or changed: started again from the beginning.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the hardware wants, so
  // the renderer always sees exactly this format. A driver that cannot open
  // the device gives way to the others SDL has (driver_choice.h).
  const OpenedAudio opened = StartAudio(wanted, &obtained);
  if (!opened.started) return {};
  if (opened.device == 0) {
    // Without a device the sound system would go on looking for one (ALSA's
    // hot-plug thread wakes ten times a second).
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return {};
  }
  return Started(opened.device, obtained);
}

void CloseSoundDevice(std::uint32_t id) {
  if (id == kOwnStreamId) {
    if (own_stream != nullptr) own_stream->Rest();
    return;
  }
  SDL_CloseAudioDevice(id);  // waits for the audio thread to end
  if (!SleepsWithoutDevice(SDL_GetCurrentAudioDriver())) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundDeviceLost(std::uint32_t id) {
  return id != kOwnStreamId && SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED;
}

void ShutSoundSystem() {
  own_stream.reset();
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
