// The least a program can do to click for a key through SDL: 48 kHz mono,
// 128-sample buffers, and a 5 ms 2000 Hz square wave started at the first
// sample of the next buffer after each byte read from the terminal. What
// reaches the sink from it is the floor under any speaker's latency on the
// same server and driver.
//
// Prints "floor ready <driver>" once its device plays, and ends at "-"
// after that key's click has played out. Nothing else: no placing of the
// change in time, no priority, no rest.

#include <SDL.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kRateHz = 48000;
constexpr int kBufferSamples = 128;
constexpr int kToneSamples = kRateHz * 5 / 1000;
constexpr int kHalfPeriodSamples = kRateHz / 2000 / 2;
constexpr std::int16_t kAmplitude = 8000;

std::atomic<int> keys_pending{0};

// On SDL's audio thread: the audio thread's own.
int tone_left_samples = 0;
int phase_samples = 0;

void Fill(void*, Uint8* stream, int length_bytes) {
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  const int count = length_bytes / static_cast<int>(sizeof(std::int16_t));
  if (keys_pending.exchange(0) > 0) {
    tone_left_samples = kToneSamples;
    phase_samples = 0;
  }
  for (int i = 0; i < count; ++i) {
    if (tone_left_samples > 0) {
      out[i] = (phase_samples / kHalfPeriodSamples) % 2 == 0 ? kAmplitude : -kAmplitude;
      ++phase_samples;
      --tone_left_samples;
    } else {
      out[i] = 0;
    }
  }
}

}  // namespace

int main() {
  termios saved{};
  const bool is_terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (is_terminal) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "floor_click: %s\r\n", SDL_GetError());
    return 1;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kBufferSamples;
  wanted.callback = Fill;
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    std::fprintf(stderr, "floor_click: %s\r\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);
  std::printf("floor ready %s\r\n", SDL_GetCurrentAudioDriver());
  std::fflush(stdout);
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) == 1) {
    keys_pending.fetch_add(1);
    if (byte == '-') {
      SDL_Delay(200);
      break;
    }
  }
  SDL_CloseAudioDevice(device);
  SDL_Quit();
  if (is_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
