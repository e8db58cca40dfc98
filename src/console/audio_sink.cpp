#include "console/audio_sink.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace {

void DiscardSdlLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA prints its errors (no card, no configuration) straight to standard
// error unless given a handler. SDL loads the library at run time, so the
// handler goes in through the same shared library, and it stays loaded.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void DiscardAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietenAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler != nullptr) set_handler(&DiscardAlsaError);
}

// Points standard error at /dev/null while the sound system starts, for the
// libraries under SDL that print on their own; the program's own messages
// come later and find it restored.
class StderrMuted {
 public:
  StderrMuted() : saved_fd_(dup(STDERR_FILENO)) {
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_fd_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) close(null_fd);
  }
  ~StderrMuted() {
    if (saved_fd_ < 0) return;
    dup2(saved_fd_, STDERR_FILENO);
    close(saved_fd_);
  }
  StderrMuted(const StderrMuted&) = delete;
  StderrMuted& operator=(const StderrMuted&) = delete;

 private:
  int saved_fd_;
};

}  // namespace

AudioSink::AudioSink(AudioTap* tap, OpenOnly)
    : tap_(tap), clock_(SpeakerRenderer::kSampleRateHz, kLatencyNs) {}

std::unique_ptr<AudioSink> AudioSink::Open(AudioTap* tap) {
  // Without this hint SDL takes over SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_LogSetOutputFunction(&DiscardSdlLog, nullptr);
  QuietenAlsa();

  auto sink = std::make_unique<AudioSink>(tap, OpenOnly{});
  {
    const StderrMuted muted;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    SDL_AudioSpec wanted{};
    wanted.freq = SpeakerRenderer::kSampleRateHz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kBufferSamples;
    wanted.callback = &AudioSink::Fill;
    wanted.userdata = sink.get();
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware wants, so
    // the renderer always sees exactly this format.
    sink->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    // On failure the audio subsystem stays up: shutting it down waits for
    // SDL's device-watching thread to finish a 100 ms sleep, and start-up
    // without sound must be no slower than with it.
    if (sink->device_ == 0) return nullptr;
  }
  SDL_PauseAudioDevice(sink->device_, 0);
  return sink;
}

AudioSink::~AudioSink() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);  // waits for the audio thread to end
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioSink::Send(std::int64_t stamped_ns, int freq_hz) {
  ++sent_serial_;
  last_sent_ns_ = stamped_ns;
  tone_held_.store(freq_hz != 0, std::memory_order_relaxed);
  const Change change{stamped_ns, freq_hz, stop_generation_.load(std::memory_order_acquire),
                      sent_serial_};
  // Full only when the audio thread has stopped taking changes for seconds;
  // better silence than a tone left on with its end lost.
  if (!changes_.Push(change)) Stop();
  if (paused_) {
    // The change is queued before the device resumes, so its first buffer
    // places it; a click sent during a pause keeps its length.
    resync_.store(true, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
    paused_ = false;
  }
}

void AudioSink::Stop() {
  tone_held_.store(false, std::memory_order_relaxed);
  stop_generation_.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<std::int64_t> AudioSink::Idle() {
  if (paused_) return std::nullopt;
  if (quiet_serial_.load(std::memory_order_acquire) == sent_serial_) {
    SDL_PauseAudioDevice(device_, 1);
    paused_ = true;
    return std::nullopt;
  }
  // A held tone sounds until the next change, however long the wait.
  if (tone_held_.load(std::memory_order_relaxed)) return std::nullopt;
  // The last change plays out a latency after its stamp, and the buffer
  // holding it must come back first.
  constexpr std::int64_t kBufferNs =
      std::int64_t{kBufferSamples} * 1'000'000'000 / SpeakerRenderer::kSampleRateHz;
  return std::max(MonotonicNs() + kBufferNs, last_sent_ns_ + kLatencyNs + 2 * kBufferNs);
}

void AudioSink::Fill(void* self, std::uint8_t* stream, int length_bytes) {
  static_cast<AudioSink*>(self)->Fill(
      std::span(reinterpret_cast<std::int16_t*>(stream),
                static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t)));
}

void AudioSink::Fill(std::span<std::int16_t> out) {
  const std::int64_t now_ns = MonotonicNs();
  if (resync_.exchange(false, std::memory_order_acq_rel)) clock_.Resync();
  clock_.OnBuffer(now_ns, renderer_.RenderedSamples(), static_cast<int>(out.size()));

  const std::uint32_t generation = stop_generation_.load(std::memory_order_acquire);
  if (generation != seen_generation_) {
    seen_generation_ = generation;
    renderer_.Silence();
  }
  while (renderer_.CanSchedule()) {
    const Change* change = changes_.Front();
    if (change == nullptr) break;
    // Sent before the last Stop: dropped. Sent after a Stop this buffer has
    // not seen yet: that Stop comes first.
    taken_serial_ = change->serial;
    if (static_cast<std::int32_t>(change->generation - seen_generation_) < 0) {
      changes_.PopFront();
      continue;
    }
    if (change->generation != seen_generation_) {
      seen_generation_ = change->generation;
      renderer_.Silence();
    }
    renderer_.Schedule({clock_.SampleAt(change->stamped_ns), change->freq_hz});
    if (tap_ != nullptr) {
      tap_->OnChange(change->stamped_ns, change->freq_hz, renderer_.LastScheduledSample());
    }
    changes_.PopFront();
  }

  const std::int64_t first_sample = renderer_.RenderedSamples();
  renderer_.Render(out);
  if (renderer_.Quiet() && changes_.Front() == nullptr) {
    quiet_serial_.store(taken_serial_, std::memory_order_release);
  }
  if (tap_ != nullptr) tap_->OnBuffer(out, first_sample, now_ns);
}
