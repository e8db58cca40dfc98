// The least a program can do through SDL to play the credits' sound: the
// chirp of each letter of the eight handles (35 ms of quiet, then 7000,
// 5000, 3000 and 1000 Hz for 35 ms each) at the times the credits type
// them, a plain square wave at 48 kHz mono, in buffers of the size it is
// given. Like the program, it opens its device for each handle and closes
// it a second after the handle's last chirp, SDL's sound system left
// started; nothing else: no screen, no placing of changes in time, no
// priority. What it costs in CPU is the floor under the program's on the
// same server and driver.
//
//   FLOOR_BUFFER_SAMPLES=256 floor_credits
//
// Prints "floor ready <driver>" once its first device plays, starts the
// credits' clock at the first byte read from the terminal (the Enter that
// starts the credits), and prints "floor done" when they would end.

#include <SDL.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRateHz = 48000;
constexpr std::int16_t kAmplitude = 8000;
constexpr std::int64_t kMs = 1'000'000;
// The update in which each handle's last letter turns black, from the
// credits' start; the seven letters' chirps, 175 ms each, come before it.
constexpr std::array<std::int64_t, 8> kCheckpointMs = {5725,  13150, 21250, 29975,
                                                        39750, 48625, 56150, 63625};
constexpr int kLetters = 7;
constexpr std::int64_t kStepMs = 35;
constexpr std::array<int, 4> kChirpHz = {7000, 5000, 3000, 1000};
constexpr std::int64_t kCreditsMs = 72575;
constexpr std::int64_t kRestMs = 1000;

std::atomic<int> tone_hz{0};
int phase_samples = 0;  // the audio thread's own

void Fill(void*, Uint8* stream, int length_bytes) {
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  const int count = length_bytes / static_cast<int>(sizeof(std::int16_t));
  const int hz = tone_hz.load(std::memory_order_relaxed);
  const int half_period = hz > 0 ? kRateHz / hz / 2 : 1;
  for (int i = 0; i < count; ++i) {
    if (hz > 0) {
      out[i] = (phase_samples / half_period) % 2 == 0 ? kAmplitude : -kAmplitude;
      ++phase_samples;
    } else {
      out[i] = 0;
      phase_samples = 0;
    }
  }
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void SleepUntil(std::int64_t ns) {
  const timespec until{static_cast<time_t>(ns / 1'000'000'000),
                       static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

SDL_AudioDeviceID Open(int buffer_samples) {
  SDL_AudioSpec wanted{};
  wanted.freq = kRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = static_cast<Uint16>(buffer_samples);
  wanted.callback = Fill;
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device != 0) SDL_PauseAudioDevice(device, 0);
  return device;
}

}  // namespace

int main() {
  const char* asked = std::getenv("FLOOR_BUFFER_SAMPLES");
  const int buffer_samples = asked != nullptr ? std::atoi(asked) : 256;
  termios saved{};
  const bool is_terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (is_terminal) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  int status = 1;
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "floor_credits: %s\r\n", SDL_GetError());
  } else if (const SDL_AudioDeviceID first = Open(buffer_samples); first == 0) {
    std::fprintf(stderr, "floor_credits: %s\r\n", SDL_GetError());
  } else {
    SDL_CloseAudioDevice(first);
    std::printf("floor ready %s\r\n", SDL_GetCurrentAudioDriver());
    std::fflush(stdout);
    char byte = 0;
    if (read(STDIN_FILENO, &byte, 1) == 1) {
      const std::int64_t start_ns = NowNs();
      for (const std::int64_t checkpoint_ms : kCheckpointMs) {
        const std::int64_t first_ms = checkpoint_ms - kLetters * (kChirpHz.size() + 1) * kStepMs;
        SleepUntil(start_ns + first_ms * kMs);
        const SDL_AudioDeviceID device = Open(buffer_samples);
        std::int64_t at_ms = first_ms;
        for (int letter = 0; letter < kLetters; ++letter) {
          at_ms += kStepMs;  // the quiet before the chirp
          for (const int hz : kChirpHz) {
            SleepUntil(start_ns + at_ms * kMs);
            tone_hz.store(hz, std::memory_order_relaxed);
            at_ms += kStepMs;
          }
          SleepUntil(start_ns + at_ms * kMs);
          tone_hz.store(0, std::memory_order_relaxed);
        }
        SleepUntil(start_ns + (at_ms + kRestMs) * kMs);
        if (device != 0) SDL_CloseAudioDevice(device);
      }
      SleepUntil(start_ns + kCreditsMs * kMs);
      std::printf("floor done\r\n");
      std::fflush(stdout);
      status = 0;
    }
  }
  SDL_Quit();
  if (is_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return status;
}
