#include "console/speaker/driver_choice.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/clock.h"
#include "console/speaker/thread_priority.h"

namespace {

// In the order they are tried after SDL's own choice fails: PipeWire's and
// PulseAudio's servers first, then the kernel's devices. disk and dummy
// would only be silence that looks like sound.
constexpr std::array<std::string_view, 5> kFallbackOrder = {"pipewire", "pulseaudio", "alsa",
                                                            "sndio", "dsp"};

// A sound server's stream keeps only a buffer or two queued, so small
// buffers keep a key's click close behind the key: 256 samples (5.3 ms).
// Not 128: on PulseAudio a queue of one such buffer ran dry several times
// a second, and on PipeWire a cycle of 2.7 ms is shorter than the 2 to 4 ms
// a virtual machine's processor is held now and then even when idle (the
// intro lost a cycle in 2 of 36 idle runs), for a click only 5 ms sooner.
// Small buffers cost wake-ups only while a sound plays: the device rests
// between sounds.
constexpr int kPulseAudioBufferSamples = 256;
constexpr int kPipeWireBufferSamples = 256;
// For a stream that has had trouble, 20 ms on PulseAudio: with every core
// busy its stream ran dry about once in a run of the credits' chirps, and
// a dozen times and more with 10 ms. A click then comes about 15 ms later.
constexpr int kLongPulseAudioBufferSamples = 960;
// PipeWire's, 10 ms: with 20 ms, the stream's share of a graph that runs
// in 5.3 ms cycles, a cycle went silent in one run of the chirps in four,
// and in none of twenty with 10 ms.
constexpr int kLongPipeWireBufferSamples = 480;
// By what the stream has done (buffer_policy.h), and for good where the
// process gets no real-time scheduling.
constinit std::atomic<std::int64_t> server_buffers_long_until_ns{0};
constinit std::atomic<bool> without_real_time{false};
// SDL's disk and dummy drivers play to no one, so their buffers' length is
// heard by no one either; each buffer costs the audio thread a wake-up,
// which on a virtual machine costs more than rendering it. 40 ms, a whole
// number of milliseconds for the sleep these drivers keep time with, wakes
// it 25 times a second while a sound plays.
constexpr int kUnheardBufferSamples = 1920;
constexpr int kCardBufferSamples = 480;

bool Exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

UserSoundChoice UserSoundChoiceNow() {
  return {Environment("SDL_AUDIODRIVER"), !Environment("PULSE_SERVER").empty(),
          !Environment("PIPEWIRE_REMOTE").empty()};
}

bool PipeWireWanted(const UserSoundChoice& choice) {
  if (!choice.driver.empty()) return choice.driver == "pipewire";
  return choice.pipewire_remote || !choice.pulse_server;
}

bool PipeWireSocketExists() {
  std::string remote = Environment("PIPEWIRE_REMOTE");
  if (remote.empty()) remote = "pipewire-0";
  if (remote.front() == '/') return Exists(remote);
  for (const char* directory : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"}) {
    const std::string folder = Environment(directory);
    if (!folder.empty()) return Exists(folder + "/" + remote);
  }
  return false;
}

namespace {

// A driver worth starting: one whose server or device may be there.
bool MayReachSomething(std::string_view driver) {
  if (driver == "pipewire") return PipeWireSocketExists();
  if (driver == "dsp") return Exists("/dev/dsp");
  if (driver == "sndio") return Exists("/tmp/sndio") || Exists("/dev/audio0");
  return true;
}

// Where SDL lists `driver` among its own: -1 when it has none of that name.
int SdlIndex(std::string_view driver) {
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    if (driver == SDL_GetAudioDriver(i)) return i;
  }
  return -1;
}
bool SdlHas(std::string_view driver) { return SdlIndex(driver) >= 0; }

// An SDL_AUDIODRIVER set but empty counts as unset, as for SDL, but would
// outweigh a hint of ordinary priority.
void ChooseDriver(const char* driver) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
}

// Asked once, at the first open of a server's stream: the answer stands for
// the life of the process.
constinit std::atomic<bool> real_time_asked{false};

}  // namespace

void LengthenServerBuffersWithoutRealTime() {
  if (real_time_asked.exchange(true)) return;
  if (!RealTimeWithinReach()) without_real_time.store(true, std::memory_order_relaxed);
}

namespace {

// Starts the sound system on `driver` (null: SDL's own choice, or the
// driver chosen before) and opens the default output.
OpenedAudio TryDriver(const char* driver, const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained) {
  if (driver != nullptr) ChooseDriver(driver);
  OpenedAudio opened;
  opened.started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (opened.started) opened.device = OpenDefaultOutput(wanted, obtained);
  return opened;
}

// PipeWire carries the sound when its driver sees an output: a PipeWire
// that only shares screens beside PulseAudio has none.
OpenedAudio TryPipeWireFirst(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained) {
  OpenedAudio opened;
  ChooseDriver("pipewire");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return opened;
  if (SDL_GetNumAudioDevices(0) > 0) {
    opened.device = OpenDefaultOutput(wanted, obtained);
  }
  if (opened.device != 0) {
    opened.started = true;
  } else {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return opened;
}

// The driver that last opened a device: one of SDL's names, which live as
// long as the process.
constinit const char* chosen_driver = nullptr;

}  // namespace

bool IsServerDriver(const char* driver) {
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "pulseaudio" || name == "pipewire";
}

std::uint32_t OpenDefaultOutput(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained) {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (IsServerDriver(driver)) LengthenServerBuffersWithoutRealTime();
  SDL_AudioSpec asked = wanted;
  asked.samples = static_cast<Uint16>(BufferSamplesFor(driver));
  const std::vector<pid_t> threads_before = ThreadsOfThisProcess();
  const std::uint32_t device = SDL_OpenAudioDevice(nullptr, 0, &asked, obtained, 0);
  if (device != 0) RaiseThreadsStartedSince(threads_before);
  return device;
}

int BufferSamplesFor(const char* driver) { return BufferSamplesFor(driver, ServerBuffersLongNow()); }

int BufferSamplesFor(const char* driver, bool lengthened) {
  const std::string_view name = driver != nullptr ? driver : "";
  if (name == "pulseaudio") {
    return lengthened ? kLongPulseAudioBufferSamples : kPulseAudioBufferSamples;
  }
  if (name == "pipewire") return lengthened ? kLongPipeWireBufferSamples : kPipeWireBufferSamples;
  if (name == "disk" || name == "dummy") return kUnheardBufferSamples;
  return kCardBufferSamples;
}

bool ServerBuffersAlwaysLong() { return without_real_time.load(std::memory_order_relaxed); }

bool ServerBuffersLongNow() {
  return ServerBuffersAlwaysLong() ||
         MonotonicNowNs() < server_buffers_long_until_ns.load(std::memory_order_relaxed);
}

void SetServerBuffersLongUntil(std::int64_t until_ns) {
  server_buffers_long_until_ns.store(until_ns, std::memory_order_relaxed);
}

OpenedAudio StartAudio(const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained) {
  const UserSoundChoice choice = UserSoundChoiceNow();
  if (!choice.driver.empty()) return TryDriver(nullptr, wanted, obtained);
  // A PulseAudio server the user names is not passed over for PipeWire.
  const bool pipewire_wanted = PipeWireWanted(choice);
  // A reopen after a rest goes straight to the driver that played.
  if (chosen_driver != nullptr) {
    const OpenedAudio opened = TryDriver(chosen_driver, wanted, obtained);
    if (opened.device != 0) return opened;
    if (opened.started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  } else if (pipewire_wanted && SdlHas("pipewire") && PipeWireSocketExists()) {
    const OpenedAudio opened = TryPipeWireFirst(wanted, obtained);
    if (opened.device != 0) {
      chosen_driver = SDL_GetCurrentAudioDriver();
      return opened;
    }
  }
  // SDL's own choice: the first of its drivers that starts. Those before it
  // in SDL's list did not start, and are not tried again.
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  OpenedAudio opened = TryDriver(nullptr, wanted, obtained);
  if (opened.device != 0) {
    chosen_driver = SDL_GetCurrentAudioDriver();
    return opened;
  }
  if (!opened.started) return opened;  // none of SDL's drivers starts
  const int sdl_choice = SdlIndex(SDL_GetCurrentAudioDriver());
  for (const std::string_view driver : kFallbackOrder) {
    const int index = SdlIndex(driver);
    if (index <= sdl_choice || !MayReachSomething(driver)) continue;
    if (driver == "pipewire" && !pipewire_wanted) continue;
    // Each driver that started is shut before the next one starts; the last
    // one's shutdown is the caller's, which can put it aside (ALSA's takes
    // up to 100 ms).
    if (opened.started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    opened = TryDriver(SDL_GetAudioDriver(index), wanted, obtained);
    if (opened.device != 0) {
      chosen_driver = SDL_GetAudioDriver(index);
      return opened;
    }
  }
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  chosen_driver = nullptr;
  return opened;
}
