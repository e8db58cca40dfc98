#include "console/speaker/sound_device.h"

#include <SDL.h>

#include "console/speaker/driver_choice.h"

#include <string_view>

namespace {

// Drivers that have no thread of their own beside SDL's audio thread. On
// PulseAudio a held stream would stay connected, run dry, and keep the
// server's sink from going idle; closed, it frees the sink, and opening it
// again takes about 3 ms.
bool Threadless(const char* driver) {
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "disk" || name == "dummy";
}

}  // namespace

OpenedDevice OpenSoundDevice(const SoundDeviceSpec& spec) {
  SDL_AudioSpec wanted{};
  wanted.freq = spec.sample_rate_hz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = static_cast<Uint16>(spec.buffer_samples);
  wanted.callback = spec.fill;
  wanted.userdata = spec.userdata;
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
  SDL_PauseAudioDevice(opened.device, 0);
  return {opened.device, Threadless(SDL_GetCurrentAudioDriver())};
}

void CloseSoundDevice(std::uint32_t id) {
  SDL_CloseAudioDevice(id);  // waits for the audio thread to end
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
