// Plays the credits' chirps in real time through the real speaker and
// measures what the audio thread rendered: each tone's length against the
// program's 35 ms wait, and each chirp's onset latency. Target: no tone more
// than 1 ms off.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "console/core/clock.h"
#include "console/speaker/audio_sink.h"
#include "console/speaker/speaker.h"
#include "console/speaker/speaker_renderer.h"

namespace {

constexpr int kLetters = 93;
constexpr int kToneMs = 35;
constexpr int kSettleMs = 2000;  // the program plays its intro first, too
constexpr double kRateHz = SpeakerRenderer::kSampleRateHz;

// Everything the audio thread hands out, kept in storage allocated up front
// so that the tap never allocates on that thread. Read only after the
// speaker, and with it the audio thread, is gone.
class Capture final : public AudioTap {
 public:
  struct Change {
    std::int64_t stamped_ns;
    int freq_hz;
    double at_sample;
  };
  struct Buffer {
    std::int64_t first_sample;
    std::int64_t callback_ns;
  };

  explicit Capture(std::size_t max_samples) {
    samples_.reserve(max_samples);
    changes_.reserve(4096);
    buffers_.reserve(max_samples / 64);
  }

  void OnChange(std::int64_t stamped_ns, int freq_hz, double at_sample) override {
    if (changes_.size() < changes_.capacity()) changes_.push_back({stamped_ns, freq_hz, at_sample});
  }
  void OnBuffer(std::span<const std::int16_t> samples, std::int64_t first_sample,
                std::int64_t callback_ns) override {
    if (samples_.size() + samples.size() > samples_.capacity()) return;
    if (buffers_.size() == buffers_.capacity()) return;
    if (static_cast<std::int64_t>(samples_.size()) != first_sample) return;
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    buffers_.push_back({first_sample, callback_ns});
  }

  const std::vector<std::int16_t>& samples() const { return samples_; }
  const std::vector<Change>& changes() const { return changes_; }
  const std::vector<Buffer>& buffers() const { return buffers_; }

 private:
  std::vector<std::int16_t> samples_;
  std::vector<Change> changes_;
  std::vector<Buffer> buffers_;
};

// The program's WaitMs, made precise: a sleep on the monotonic clock to just
// short of the deadline, then a spin until it has passed, so that a late
// wake-up from the scheduler does not stretch the tone. (Yielding in the
// spin instead can hand the processor away for a whole time slice.)
void WaitMs(int duration_ms) {
  constexpr std::int64_t kSpinNs = 2'000'000;
  const std::int64_t deadline_ns = DeadlineAfterMs(MonotonicNowNs(), duration_ms);
  const timespec wake = ToTimespec(deadline_ns - kSpinNs);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) != 0) {
  }
  while (MonotonicNowNs() < deadline_ns) {
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Largest(const std::vector<double>& values) {
  double largest = 0;
  for (double value : values) largest = std::max(largest, std::abs(value));
  return largest;
}

// The first sample from `from` on at least half the tone's level, and the
// last one above the ringing of its end, within `span` samples.
bool LoudStretch(const std::vector<std::int16_t>& samples, double from, double span,
                 double& first, double& last) {
  bool found = false;
  const auto begin = static_cast<std::size_t>(std::max(0.0, from - 8));
  const auto end = std::min(samples.size(), static_cast<std::size_t>(from + span + 8));
  for (std::size_t n = begin; n < end; ++n) {
    const int level = std::abs(samples[n]);
    if (!found && level >= SpeakerRenderer::kAmplitude / 2) {
      first = static_cast<double>(n);
      found = true;
    }
    if (found && level >= SpeakerRenderer::kAmplitude / 4) last = static_cast<double>(n);
  }
  return found;
}

}  // namespace

int main() {
  // The disk driver into nowhere, unless a device is asked for.
  setenv("SDL_AUDIODRIVER", "disk", 0);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);

  const double run_s = (kSettleMs + kLetters * 5 * kToneMs + 1000) / 1000.0;
  Capture capture(static_cast<std::size_t>(run_s * kRateHz * 1.2));
  {
    std::unique_ptr<Speaker> speaker = Speaker::OpenTapped(capture);
    WaitMs(kSettleMs);
    for (int letter = 0; letter < kLetters; ++letter) {
      WaitMs(kToneMs);
      for (int i = 0; i < 4; ++i) {
        speaker->ToneOn(7000 - 2000 * i);
        WaitMs(kToneMs);
      }
      speaker->ToneOff();
    }
    WaitMs(200);
  }

  const auto& changes = capture.changes();
  const auto& buffers = capture.buffers();
  const auto& samples = capture.samples();
  if (changes.size() != kLetters * 5 || buffers.size() < 2) {
    std::printf("no sound device opened, or the capture is incomplete (%zu changes)\n",
                changes.size());
    return 1;
  }

  // The device's own pace: SDL's disk and dummy drivers keep time with
  // sleeps and run slow; a sound card runs at its crystal's. A sample lasts
  // 1 / pace, and that is what the audio clock follows.
  const Capture::Buffer& first_buffer = buffers[buffers.size() / 4];
  const Capture::Buffer& last_buffer = buffers.back();
  const double device_rate_hz =
      static_cast<double>(last_buffer.first_sample - first_buffer.first_sample) * 1e9 /
      static_cast<double>(last_buffer.callback_ns - first_buffer.callback_ns);

  std::vector<double> vs_wait_ms;       // rendered length - 35 ms
  std::vector<double> nominal_vs_wait_ms;  // the same, counting 48000 samples a second
  std::vector<double> held_vs_wait_ms;  // time between the stamps - 35 ms
  std::vector<double> vs_held_ms;       // rendered length - time between the stamps
  std::vector<double> chirp_vs_wait_ms;  // whole chirp from the samples - 140 ms
  std::vector<double> onset_ms;
  std::vector<double> edge_error_samples;
  for (int letter = 0; letter < kLetters; ++letter) {
    const Capture::Change* chirp = &changes[static_cast<std::size_t>(letter) * 5];
    for (int i = 0; i < 4; ++i) {
      const double rendered_samples = chirp[i + 1].at_sample - chirp[i].at_sample;
      const double rendered_ms = rendered_samples / device_rate_hz * 1e3;
      const double held_ms =
          static_cast<double>(chirp[i + 1].stamped_ns - chirp[i].stamped_ns) / 1e6;
      vs_wait_ms.push_back(rendered_ms - kToneMs);
      nominal_vs_wait_ms.push_back(rendered_samples / kRateHz * 1e3 - kToneMs);
      vs_held_ms.push_back(rendered_ms - held_ms);
      held_vs_wait_ms.push_back(held_ms - kToneMs);
    }
    double first = 0;
    double last = 0;
    const double start = chirp[0].at_sample;
    const double end = chirp[4].at_sample;
    if (LoudStretch(samples, start, end - start, first, last)) {
      chirp_vs_wait_ms.push_back((last + 1 - first) / device_rate_hz * 1e3 - 4 * kToneMs);
      edge_error_samples.push_back(first - std::ceil(start));
      edge_error_samples.push_back(last - (std::ceil(end) - 1));
    }
    // When the buffer holding the onset went to the device, and so when the
    // onset left for the speaker.
    const auto holding = std::upper_bound(
        buffers.begin(), buffers.end(), start,
        [](double at, const Capture::Buffer& buffer) {
          return at < static_cast<double>(buffer.first_sample);
        });
    if (holding != buffers.begin()) {
      const Capture::Buffer& buffer = *(holding - 1);
      const double handed_after_stamp_ns =
          static_cast<double>(buffer.callback_ns - chirp[0].stamped_ns) +
          (start - static_cast<double>(buffer.first_sample)) / kRateHz * 1e9;
      onset_ms.push_back(handed_after_stamp_ns / 1e6);
    }
  }

  std::printf("tone timing: %d chirps of four %d ms tones, driver %s\n", kLetters, kToneMs,
              std::getenv("SDL_AUDIODRIVER"));
  std::printf("  device pace                         %10.1f Hz (nominal %.0f)\n", device_rate_hz,
              kRateHz);
  std::printf("                                         largest     median\n");
  std::printf("  tone length - program's wait (ms)   %10.3f %10.3f\n", Largest(vs_wait_ms),
              Median(vs_wait_ms));
  std::printf("  the same at 48000 samples a second  %10.3f %10.3f\n",
              Largest(nominal_vs_wait_ms), Median(nominal_vs_wait_ms));
  std::printf("  tone length - time held (ms)        %10.3f %10.3f\n", Largest(vs_held_ms),
              Median(vs_held_ms));
  std::printf("  time held - program's wait (ms)     %10.3f %10.3f\n", Largest(held_vs_wait_ms),
              Median(held_vs_wait_ms));
  std::printf("  chirp in samples - 140 ms (ms)      %10.3f %10.3f\n", Largest(chirp_vs_wait_ms),
              Median(chirp_vs_wait_ms));
  std::printf("  chirp edges in samples - asked      %10.0f %10.0f  (samples)\n",
              Largest(edge_error_samples), Median(edge_error_samples));
  std::printf("  onset latency (ms)                  %10.3f %10.3f\n", Largest(onset_ms),
              Median(onset_ms));
  const auto over = std::count_if(vs_wait_ms.begin(), vs_wait_ms.end(),
                                  [](double ms) { return std::abs(ms) > 1.0; });
  const auto held_over = std::count_if(held_vs_wait_ms.begin(), held_vs_wait_ms.end(),
                                       [](double ms) { return std::abs(ms) > 1.0; });
  std::printf("  tones more than 1 ms off            %10td of %zu (%td held that long)\n", over,
              vs_wait_ms.size(), held_over);
  const bool met = Largest(vs_wait_ms) <= 1.0;
  std::printf("  target: largest tone difference <= 1 ms: %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
