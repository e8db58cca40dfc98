#include "console/speaker/audio_sink.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <thread>

#include "console/core/clock.h"
#include "console/speaker/driver_choice.h"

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
// come later and find it restored. The saved copy is close-on-exec, so
// that nothing the sound system starts meanwhile inherits it.
class StderrMuted {
 public:
  StderrMuted() : saved_fd_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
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

// SDL's sound system starts and stops on one thread at a time. A shutdown
// that can take a while runs on a thread of its own, and the next start, or
// the close of a device, waits for it first. Nothing joins that thread at
// the end of the process, and nothing needs to: the program always ends by
// _exit, and the kernel ends the thread along with the connection or device
// it was letting go of. What is left of it is a flag, with nothing to
// destroy at exit.
class AsideShutdown {
 public:
  template <typename Job>
  void Run(Job job) {
    Wait();
    running_.store(true, std::memory_order_relaxed);
    std::thread([this, job] {
      job();
      running_.store(false, std::memory_order_release);
      running_.notify_all();
    }).detach();
  }
  void Wait() const { running_.wait(true, std::memory_order_acquire); }

 private:
  std::atomic<bool> running_{false};
};

constinit AsideShutdown pending_shutdown;

constexpr std::int64_t kBufferNs = std::int64_t{AudioSink::kBufferSamples} * 1'000'000'000 /
                                   SpeakerRenderer::kSampleRateHz;
// After the latency, the time the sound system takes to hand the last
// samples on from the stream before the process may go.
constexpr std::int64_t kPlayOutMarginNs = 10'000'000;
// How much longer the exit waits for an audio thread that is late.
constexpr std::int64_t kPlayOutGraceNs = 40'000'000;

void SleepUntil(std::int64_t deadline_ns) {
  const timespec until = ToTimespec(deadline_ns);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// Drivers that have no thread of their own beside SDL's audio thread. On
// PulseAudio a held stream would stay connected, run dry, and keep the
// server's sink from going idle; closed, it frees the sink, and opening it
// again takes about 3 ms.
bool HoldsAtRest(const char* driver) {
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "disk" || name == "dummy";
}

}  // namespace

AudioSink::AudioThreadHold::AudioThreadHold(std::uint32_t device) : device_(device) {
  SDL_LockAudioDevice(device_);
}

AudioSink::AudioThreadHold::~AudioThreadHold() { SDL_UnlockAudioDevice(device_); }

AudioSink::AudioSink(AudioTap* tap, OpenOnly)
    : tap_(tap), clock_(SpeakerRenderer::kSampleRateHz, kLatencyNs) {}

std::unique_ptr<AudioSink> AudioSink::Open(AudioTap* tap) {
  // Without this hint SDL takes over SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_LogSetOutputFunction(&DiscardSdlLog, nullptr);
  QuietenAlsa();

  auto sink = std::make_unique<AudioSink>(tap, OpenOnly{});
  if (!sink->OpenDevice()) return nullptr;
  sink->hold_at_rest_ = HoldsAtRest(SDL_GetCurrentAudioDriver());
  return sink;
}

bool AudioSink::OpenDevice() {
  pending_shutdown.Wait();
  const StderrMuted muted;
  SDL_AudioSpec wanted{};
  wanted.freq = SpeakerRenderer::kSampleRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kBufferSamples;
  wanted.callback = &AudioSink::Fill;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the hardware wants, so
  // the renderer always sees exactly this format. A driver that cannot open
  // the device gives way to the others SDL has (driver_choice.h).
  const OpenedAudio opened = StartAudio(wanted, &obtained);
  device_ = opened.device;
  if (!opened.started) {
    state_ = Failed{};
    return false;
  }
  if (device_ == 0) {
    // Without a device the sound system would go on looking for one (ALSA's
    // hot-plug thread wakes ten times a second). Shutting it down waits for
    // that thread to finish a 100 ms sleep, and start-up without sound must
    // be no slower than with it, so the shutdown runs on a thread of its own.
    pending_shutdown.Run([] { SDL_QuitSubSystem(SDL_INIT_AUDIO); });
    state_ = Failed{};
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  state_ = Playing{};
  return true;
}

AudioSink::~AudioSink() {
  // A sink without a device has nothing to wait for: the shutdown after a
  // failed start goes on alone. One whose device is being closed, or that
  // closes its own, waits, since that device's audio thread calls into it.
  if (In<Failed>()) return;
  pending_shutdown.Wait();
  if (In<Shut>()) return;
  // A held audio thread is let go first: the close waits for it to end.
  state_ = Playing{};
  SDL_CloseAudioDevice(device_);  // waits for the audio thread to end
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioSink::Send(std::int64_t stamped_ns, int freq_hz) {
  if (In<Failed>()) return;  // silent from then on
  // A device rests only once all is quiet: silence changes nothing then.
  if (!In<Playing>() && freq_hz == 0) return;
  if (In<Shut>()) {
    Wake();
    // Opening the device again takes a few milliseconds, which the caller's
    // next wait does not see: the change counts from when it is sent.
    stamped_ns = std::max(stamped_ns, MonotonicNowNs());
  }
  ++sent_serial_;
  last_sent_ns_ = stamped_ns;
  tone_held_.store(freq_hz != 0, std::memory_order_relaxed);
  const Change change{stamped_ns, freq_hz, stop_generation_.load(std::memory_order_acquire),
                      sent_serial_};
  // Full only when the audio thread has stopped taking changes for seconds;
  // better silence than a tone left on with its end lost.
  if (!changes_.Push(change)) Stop();
  // A held device is let go once the change is queued, so that its first
  // buffer places it.
  if (In<Held>()) Wake();
}

// The first buffer after the rest starts the clock's map over, and places
// the change that woke the device.
void AudioSink::Wake() {
  resync_.store(true, std::memory_order_release);
  if (In<Held>()) {
    state_ = Playing{};  // the hold ends
  } else {
    OpenDevice();
  }
}

void AudioSink::Stop() {
  tone_held_.store(false, std::memory_order_relaxed);
  stop_generation_.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<std::int64_t> AudioSink::Idle() {
  if (!In<Playing>()) return std::nullopt;
  const std::int64_t now_ns = MonotonicNowNs();
  if (quiet_serial_.load(std::memory_order_acquire) == sent_serial_) {
    if (hold_at_rest_) {
      // Taken between two buffers: the audio thread stops at the next one,
      // and the stream runs dry after the silence already handed over.
      state_.emplace<Held>(device_);
      return std::nullopt;
    }
    const std::int64_t shut_ns = last_sent_ns_ + kShutAfterNs;
    if (now_ns < shut_ns) return shut_ns;
    pending_shutdown.Run([device = device_] {
      SDL_CloseAudioDevice(device);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    });
    device_ = 0;
    state_ = Shut{};
    return std::nullopt;
  }
  // A held tone sounds until the next change, however long the wait.
  if (tone_held_.load(std::memory_order_relaxed)) return std::nullopt;
  // The last change plays out a latency after its stamp, and the buffer
  // holding it must come back first.
  return std::max(now_ns + kBufferNs, last_sent_ns_ + latency_ns_.load(std::memory_order_relaxed) +
                                          2 * kBufferNs);
}

void AudioSink::PlayOut() {
  if (!In<Playing>() || tone_held_.load(std::memory_order_relaxed)) return;
  const std::int64_t sounded_ns =
      last_sent_ns_ + latency_ns_.load(std::memory_order_relaxed) + kPlayOutMarginNs;
  SleepUntil(sounded_ns);
  // An audio thread held up by a busy machine gets a little longer to
  // render the last change.
  while (quiet_serial_.load(std::memory_order_acquire) != sent_serial_ &&
         MonotonicNowNs() < sounded_ns + kPlayOutGraceNs) {
    SleepUntil(MonotonicNowNs() + 1'000'000);
  }
}

void AudioSink::Fill(void* self, std::uint8_t* stream, int length_bytes) {
  static_cast<AudioSink*>(self)->Fill(
      std::span(reinterpret_cast<std::int16_t*>(stream),
                static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t)));
}

void AudioSink::Fill(std::span<std::int16_t> out) {
  const std::int64_t now_ns = MonotonicNowNs();
  if (resync_.exchange(false, std::memory_order_acq_rel)) clock_.Resync();
  clock_.OnBuffer(now_ns, renderer_.RenderedSamples(), static_cast<int>(out.size()));
  // A sound started before the lead was learnt keeps the longer latency it
  // started with, for the program's thread to wait out.
  latency_ns_.store(run_unlearnt_ ? std::max(clock_.latency_ns(), kUnlearntLatencyNs)
                                  : clock_.latency_ns(),
                    std::memory_order_relaxed);

  const std::uint32_t generation = stop_generation_.load(std::memory_order_acquire);
  if (generation != seen_generation_) {
    seen_generation_ = generation;
    renderer_.Silence();
    run_open_ = false;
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
      run_open_ = false;
    }
    renderer_.Schedule({Place(*change), change->freq_hz});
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

// A sound starts where the clock maps its stamp. Within the sound (a tone
// on, or its end still ringing out), each change follows the one before by
// the time between their stamps at the nominal rate, so that its tones keep
// their lengths to the sample: a sound card's crystal is off by a few parts
// in a million, far less than the loop's estimate of it wanders while it
// settles. The map takes over again at the next sound; after a stall the
// map starts over from the buffer that ended it and puts the stamps of the
// sound before that buffer, and the sound goes on as it was. Only a map
// that runs far ahead of the sound takes over within it.
//
// Before the device's first start has shown how far ahead it asks, a sound
// that starts is placed kUnlearntLatencyNs after its stamp, so that its
// later changes, which follow it, are still ahead of what the device has
// asked for once the clock's latency has grown to what the device needs.
double AudioSink::Place(const Change& change) {
  constexpr double kMostHeldUpNs = 100e6;
  constexpr double kNominalNsPerSample = 1e9 / SpeakerRenderer::kSampleRateHz;
  double mapped = clock_.SampleAt(change.stamped_ns);
  if (!clock_.LeadLearnt()) {
    mapped += std::max(0.0, static_cast<double>(kUnlearntLatencyNs - clock_.latency_ns())) /
              kNominalNsPerSample;
  }
  double at = mapped;
  if (run_open_ && !renderer_.Quiet()) {
    const double follows = renderer_.LastScheduledSample() +
                           static_cast<double>(change.stamped_ns - run_stamp_ns_) /
                               kNominalNsPerSample;
    if ((mapped - follows) * kNominalNsPerSample < kMostHeldUpNs) at = follows;
  }
  if (at == mapped) run_unlearnt_ = !clock_.LeadLearnt();
  run_open_ = true;
  run_stamp_ns_ = change.stamped_ns;
  return at;
}
