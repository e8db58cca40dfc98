// The speaker with SDL underneath: the disk driver writing into /dev/null,
// and a tap on the audio thread keeping what it renders.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/core/clock.h"
#include "console/speaker/audio_clock.h"
#include "console/speaker/audio_sink.h"
#include "console/speaker/speaker.h"
#include "console/speaker/speaker_renderer.h"
#include "console/speaker/spsc_queue.h"
#include "support/waits.h"

namespace {

constexpr int kLevel = SpeakerRenderer::kAmplitude;

class Recording final : public AudioTap {
 public:
  struct Buffer {
    std::int64_t first_sample;
    std::int64_t callback_ns;
    std::int64_t seen_ns;  // after it was rendered, as it was handed over
  };
  struct Change {
    std::int64_t stamped_ns;
    int freq_hz;
    double at_sample;
  };
  void OnChange(std::int64_t stamped_ns, int freq_hz, double at_sample) override {
    {
      const std::lock_guard lock(mutex_);
      changes_.push_back({stamped_ns, freq_hz, at_sample});
    }
    // As a busy machine would hold the audio thread up in that buffer.
    if (freq_hz == 0 && stall_at_silence_ms_ > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(stall_at_silence_ms_));
    }
  }
  void OnBuffer(std::span<const std::int16_t> samples, std::int64_t first_sample,
                std::int64_t callback_ns) override {
    const std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    buffers_.push_back({first_sample, callback_ns, MonotonicNowNs()});
  }
  // Before the device opens only.
  void StallAtSilence(int ms) { stall_at_silence_ms_ = ms; }
  std::vector<std::int16_t> Samples() {
    const std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<Buffer> Buffers() {
    const std::lock_guard lock(mutex_);
    return buffers_;
  }
  std::vector<Change> Changes() {
    const std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::vector<Buffer> buffers_;
  std::vector<Change> changes_;
  int stall_at_silence_ms_ = 0;
};

class SpeakerOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
};

// The first sample rendered in a buffer asked for after `time_ns`.
std::size_t FirstSampleAfter(const std::vector<Recording::Buffer>& buffers, std::int64_t time_ns) {
  for (const Recording::Buffer& buffer : buffers) {
    if (buffer.callback_ns > time_ns) return static_cast<std::size_t>(buffer.first_sample);
  }
  return SIZE_MAX;
}

bool LoudBetween(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  for (std::size_t n = from; n < to && n < samples.size(); ++n) {
    if (std::abs(samples[n]) >= kLevel / 2) return true;
  }
  return false;
}

TEST_F(SpeakerOnDisk, StopSilencesAtOnceAndALaterToneStillSounds) {
  Recording recording;
  std::unique_ptr<Speaker> speaker = Speaker::OpenTapped(recording);
  SleepMs(50);
  speaker->ToneOn(1000);
  SleepMs(150);
  // Queued, due in a few tens of milliseconds, and dropped by the Stop.
  speaker->ToneOn(3000);
  const std::int64_t stopped_ns = MonotonicNowNs();
  speaker->Stop();
  SleepMs(200);
  speaker->ToneOn(2000);
  const std::int64_t again_ns = MonotonicNowNs();
  SleepMs(100);
  speaker->ToneOff();
  SleepMs(150);
  speaker.reset();

  const std::vector<std::int16_t> samples = recording.Samples();
  const std::vector<Recording::Buffer> buffers = recording.Buffers();
  const std::size_t stop_sample = FirstSampleAfter(buffers, stopped_ns);
  const std::size_t again_sample = FirstSampleAfter(buffers, again_ns);
  ASSERT_LT(again_sample, samples.size());
  EXPECT_TRUE(LoudBetween(samples, 0, stop_sample)) << "the tone before the Stop";
  // Quiet from the first buffer after the Stop, once the edge of the cut has
  // passed, until the next ToneOn.
  const std::size_t quiet_from = stop_sample + 2 * SpeakerRenderer::kLookaheadSamples;
  for (std::size_t n = quiet_from; n < again_sample; ++n) {
    ASSERT_LT(std::abs(samples[n]), kLevel / 8)
        << "sample " << n - stop_sample << " after the Stop";
  }
  EXPECT_TRUE(LoudBetween(samples, again_sample, samples.size())) << "the tone after the Stop";
}

// A change stamped before it is sent, as after a late wake-up from a wait:
// in time for its sample, it sounds there, so the click keeps its length to
// the sample; too late, it sounds as soon as it can, and the latency grows
// within its bound.
TEST_F(SpeakerOnDisk, AChangeStampedBeforeItIsSentKeepsItsPlaceOrComesAtOnce) {
  Recording recording;
  std::unique_ptr<Speaker> speaker = Speaker::OpenTapped(recording);
  SleepMs(200);  // the device's lead learnt
  const std::int64_t learnt_ns = speaker->LatencyNs();

  std::int64_t on_ns = MonotonicNowNs();
  speaker->ToneOn(2000, on_ns);
  std::this_thread::sleep_for(std::chrono::microseconds(5'500));
  // Sent half a millisecond late, or later on a busy machine.
  const std::int64_t sent_late_ns = MonotonicNowNs() - (on_ns + 5 * kNsPerMs);
  speaker->ToneOff(on_ns + 5 * kNsPerMs);
  SleepMs(100);

  on_ns = MonotonicNowNs();
  speaker->ToneOn(2000, on_ns);
  SleepMs(50);
  const std::int64_t late_sent_ns = MonotonicNowNs();
  // Sent 45 ms late, more than the disk driver's 40 ms buffer and the
  // margin: the buffer that held its sample has been asked for.
  speaker->ToneOff(on_ns + 5 * kNsPerMs);
  SleepMs(100);
  const std::int64_t latency_after_ns = speaker->LatencyNs();
  speaker.reset();

  const std::vector<Recording::Change> changes = recording.Changes();
  ASSERT_EQ(changes.size(), 4u);
  constexpr double kNsPerSample = 1e9 / SpeakerRenderer::kSampleRateHz;
  // The margin beyond the device's lead and buffer is 2 ms, of which the
  // renderer's look-ahead takes 0.7: an end sent up to 1.3 ms late always
  // finds its sample still to come.
  if (sent_late_ns < 1'200'000) {
    EXPECT_NEAR(changes[1].at_sample - changes[0].at_sample, 5e6 / kNsPerSample, 0.5)
        << "the click whose end came " << sent_late_ns << " ns late";
  }
  const double late_click_samples = changes[3].at_sample - changes[2].at_sample;
  EXPECT_GT(late_click_samples, 5e6 / kNsPerSample + 24) << "its end was placed before its send";
  EXPECT_LT(late_click_samples,
            static_cast<double>(late_sent_ns - on_ns + learnt_ns) / kNsPerSample)
      << "its end was placed later than the latency after its send";
  // Short: the latency grows, within its bound.
  EXPECT_GT(latency_after_ns, learnt_ns);
  EXPECT_LE(static_cast<double>(latency_after_ns - learnt_ns), AudioClock::kMostGrowthNs + 1e5);
}

// Before an exit, the last click has to be heard: an audio thread held up
// as it renders the click's end hands that buffer over late, and the wait
// lasts until it has sounded, a latency after.
TEST_F(SpeakerOnDisk, PlayOutWaitsForTheLastBufferALateAudioThreadHandsOver) {
  Recording recording;
  recording.StallAtSilence(15);
  std::unique_ptr<Speaker> speaker = Speaker::OpenTapped(recording);
  SleepMs(200);
  speaker->ToneOn(2000);
  SleepMs(5);
  const std::int64_t off_ns = MonotonicNowNs();
  speaker->ToneOff();
  const std::int64_t latency_ns = speaker->LatencyNs();
  speaker->PlayOut();
  const std::int64_t returned_ns = MonotonicNowNs();
  speaker.reset();

  const std::vector<std::int16_t> samples = recording.Samples();
  const std::vector<Recording::Buffer> buffers = recording.Buffers();
  std::optional<std::int64_t> last_loud_handed_ns;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const auto from = static_cast<std::size_t>(buffers[i].first_sample);
    const std::size_t to = i + 1 < buffers.size()
                               ? static_cast<std::size_t>(buffers[i + 1].first_sample)
                               : samples.size();
    if (LoudBetween(samples, from, to)) last_loud_handed_ns = buffers[i].seen_ns;
  }
  ASSERT_TRUE(last_loud_handed_ns.has_value()) << "the click was not rendered";
  // The wait is bounded, 50 ms past the latency after the click's end.
  const std::int64_t bound_ns = off_ns + latency_ns + 49 * kNsPerMs;
  EXPECT_GE(returned_ns, std::min(*last_loud_handed_ns + latency_ns, bound_ns))
      << "returned " << (returned_ns - *last_loud_handed_ns) / 1000
      << " us after the last loud buffer was handed over, latency " << latency_ns / 1000 << " us";
}

// Calls Idle as a waiting program would until the device rests; false if it
// never does.
bool IdleUntilPaused(Speaker& speaker) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::optional<std::int64_t> again_ns = speaker.Idle();
    if (!again_ns) return true;
    const std::int64_t now_ns = MonotonicNowNs();
    if (*again_ns > now_ns) std::this_thread::sleep_for(std::chrono::nanoseconds(*again_ns - now_ns));
  }
  return false;
}

// The device rests while nothing sounds, and a click after the rest starts
// the latency after its stamp and lasts as long as it was held. The rest is
// shorter than the gap after which the clock would start over on its own, so
// a map left as it was before the rest shows here. A first click sent as the
// device opens brings the rest before the device's lead is learnt, and the
// click after it is placed with the longer latency of a lead not learnt.
TEST_F(SpeakerOnDisk, RestsWhenQuietAndAClickAfterTheRestKeepsItsTiming) {
  struct Case {
    const char* first_click;
    int after_open_ms;
  };
  for (const Case& c : {Case{"once the device is open", 50}, Case{"as the device opens", 0}}) {
    SCOPED_TRACE(c.first_click);
    Recording recording;
    std::unique_ptr<Speaker> speaker = Speaker::OpenTapped(recording);
    SleepMs(c.after_open_ms);
    speaker->ToneOn(2000);
    SleepMs(5);
    speaker->ToneOff();
    ASSERT_TRUE(IdleUntilPaused(*speaker));
    const std::size_t buffers_paused = recording.Buffers().size();
    SleepMs(30);
    EXPECT_EQ(recording.Buffers().size(), buffers_paused) << "buffers rendered while paused";

    speaker->ToneOn(2000);
    SleepMs(5);
    speaker->ToneOff();
    SleepMs(150);
    // The latency the device's clock has learnt, which placed the click.
    const std::int64_t latency_ns = speaker->LatencyNs();
    speaker.reset();

    const std::vector<Recording::Change> changes = recording.Changes();
    const std::vector<Recording::Buffer> buffers = recording.Buffers();
    const std::vector<std::int16_t> samples = recording.Samples();
    ASSERT_EQ(changes.size(), 4u);
    ASSERT_GT(buffers.size(), buffers_paused);
    const Recording::Change& on = changes[2];
    const Recording::Change& off = changes[3];
    constexpr double kNsPerSample = 1e9 / SpeakerRenderer::kSampleRateHz;
    // The first buffer after the rest anchors the map; the rate the clock has
    // learnt may differ from the nominal one by a fraction of a percent, which
    // over the latency comes to a few samples. A map kept across the rest
    // would be off by the rest's length, hundreds of samples. The click that
    // woke the device sounds a buffer and the margin after that buffer at the
    // earliest, which is later than its stamp maps to when the audio thread
    // took longer than the device's lead to wake.
    const Recording::Buffer& resumed = buffers[buffers_paused];
    ASSERT_GT(buffers.size(), buffers_paused + 1);
    const double buffer_ns =
        static_cast<double>(buffers[buffers_paused + 1].first_sample - resumed.first_sample) *
        kNsPerSample;
    const double on_expected =
        static_cast<double>(resumed.first_sample) +
        std::max(static_cast<double>(on.stamped_ns + latency_ns - resumed.callback_ns),
                 buffer_ns + AudioClock::kStartMarginNs) /
            kNsPerSample;
    EXPECT_NEAR(on.at_sample, on_expected, 48.0) << "onset after the rest";
    // The map runs at the rate the clock has learnt for the device, and the
    // disk driver paces itself with sleeps, a percent or two off the nominal
    // rate and more on a loaded machine; the length in samples is exact only
    // at the device's own rate, so allow that rate's error here.
    const double held_samples =
        static_cast<double>(off.stamped_ns - on.stamped_ns) / kNsPerSample;
    EXPECT_NEAR(off.at_sample - on.at_sample, held_samples, std::max(1.0, 0.03 * held_samples))
        << "length of the click after the rest";

    const auto on_sample = static_cast<std::size_t>(on.at_sample);
    const auto off_sample = static_cast<std::size_t>(off.at_sample);
    ASSERT_LT(off_sample + 4 * SpeakerRenderer::kLookaheadSamples, samples.size());
    EXPECT_FALSE(LoudBetween(samples, static_cast<std::size_t>(resumed.first_sample),
                             on_sample - SpeakerRenderer::kLookaheadSamples))
        << "sound before the click's onset";
    EXPECT_TRUE(LoudBetween(samples, on_sample, on_sample + 12)) << "the click's first half cycle";
    EXPECT_FALSE(LoudBetween(samples, off_sample + SpeakerRenderer::kLookaheadSamples,
                             samples.size()))
        << "sound after the click's end";
  }
}

TEST_F(SpeakerOnDisk, LeavesSignalsAndStandardErrorAlone) {
  struct sigaction before_int {};
  struct sigaction before_term {};
  sigaction(SIGINT, nullptr, &before_int);
  sigaction(SIGTERM, nullptr, &before_term);

  // Everything written to standard error meanwhile goes to a file.
  char path[] = "/tmp/speaker-stderr-XXXXXX";
  const int capture_fd = mkstemp(path);
  ASSERT_GE(capture_fd, 0);
  const int saved_fd = dup(STDERR_FILENO);
  dup2(capture_fd, STDERR_FILENO);
  // ALSA without a sound card prints a screenful; with one, it opens and
  // stays quiet, so no tone is played on it.
  for (const char* driver : {"disk", "no-such-driver", "alsa"}) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    std::unique_ptr<Speaker> speaker = Speaker::Open();
    if (std::string(driver) == "disk") {
      speaker->ToneOn(2000);
      SleepMs(20);
      speaker->ToneOff();
    }
    speaker->Stop();
  }
  dup2(saved_fd, STDERR_FILENO);
  close(saved_fd);
  const off_t written = lseek(capture_fd, 0, SEEK_END);
  close(capture_fd);
  unlink(path);
  EXPECT_EQ(written, 0) << "the sound system wrote to standard error";

  struct sigaction after_int {};
  struct sigaction after_term {};
  sigaction(SIGINT, nullptr, &after_int);
  sigaction(SIGTERM, nullptr, &after_term);
  EXPECT_EQ(after_int.sa_handler, before_int.sa_handler) << "SIGINT taken over";
  EXPECT_EQ(after_term.sa_handler, before_term.sa_handler) << "SIGTERM taken over";
}

TEST(SpscQueue, HandsOverEveryItemInOrderBetweenThreads) {
  SpscQueue<std::uint64_t, 64> queue;
  constexpr std::uint64_t kItems = 200'000;
  std::thread producer([&] {
    for (std::uint64_t i = 1; i <= kItems;) {
      if (queue.Push(i)) ++i;
    }
  });
  std::uint64_t expected = 1;
  while (expected <= kItems) {
    const std::uint64_t* item = queue.Front();
    if (item == nullptr) continue;
    ASSERT_EQ(*item, expected);
    queue.PopFront();
    ++expected;
  }
  producer.join();
  EXPECT_EQ(queue.Front(), nullptr);
}

TEST(SpscQueue, RefusesWhenFull) {
  SpscQueue<int, 4> queue;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.Push(i));
  EXPECT_FALSE(queue.Push(4));
  queue.PopFront();
  EXPECT_TRUE(queue.Push(5));
  EXPECT_EQ(*queue.Front(), 1);
}

}  // namespace
