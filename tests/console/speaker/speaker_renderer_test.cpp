#include "console/speaker/speaker_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kRateHz = 48000;
constexpr double kSamplesPerMs = kRateHz / 1000;
constexpr int kFull = SpeakerRenderer::kAmplitude;

struct Change {
  double at_ms;
  int freq_hz;  // 0: ToneOff
};

// A stretch of sound as a listener expects it: from `start_ms` to `end_ms`
// at the pitch the timer gives (1193182 / divisor, worked out by hand).
struct Tone {
  double start_ms;
  double end_ms;
  double pitch_hz;
};

struct Case {
  const char* name;
  std::vector<Change> changes;
  std::vector<Tone> tones;  // in order; a tone starting where one ends joins it
  double length_ms;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"click of 2000 Hz for 5 ms", {{10, 2000}, {15, 0}}, {{10, 15, 2001.9832}}, 40},
      {"click between samples",
       {{10.0104, 2000}, {15.0137, 0}},
       {{10.0104, 15.0137, 2001.9832}},
       40},
      {"chirp of four 35 ms tones after 35 ms of silence",
       {{45, 7000}, {80, 5000}, {115, 3000}, {150, 1000}, {185, 0}},
       {{45, 80, 7018.7176}, {80, 115, 5013.3697}, {115, 150, 3005.5466}, {150, 185, 1000.1526}},
       220},
      {"600 ms tone", {{10, 400}, {610, 0}}, {{10, 610, 400.1281}}, 650},
      {"four rising 600 ms tones",
       {{10, 400}, {610, 600}, {1210, 800}, {1810, 1000}, {2410, 0}},
       {{10, 610, 400.1281}, {610, 1210, 600.1922}, {1210, 1810, 800.2562},
        {1810, 2410, 1000.1526}},
       2450},
      {"18 Hz plays nothing", {{10, 18}, {50, 0}}, {}, 80},
      {"18 Hz leaves a sounding tone alone",
       {{10, 1000}, {20, 18}, {30, 0}},
       {{10, 30, 1000.1526}},
       60},
      {"ToneOff then silence", {{10, 3000}, {30, 0}, {30.5, 0}}, {{10, 30, 3005.5466}}, 300},
      {"the same pitch again changes nothing",
       {{10, 2000}, {12.5, 2000}, {15, 0}},
       {{10, 15, 2001.9832}},
       40},
  };
  return cases;
}

std::vector<std::int16_t> RenderCase(const Case& c, std::size_t chunk_samples) {
  SpeakerRenderer renderer;
  for (const Change& change : c.changes) {
    EXPECT_TRUE(renderer.Schedule({change.at_ms * kSamplesPerMs, change.freq_hz}));
  }
  std::vector<std::int16_t> samples(static_cast<std::size_t>(c.length_ms * kSamplesPerMs));
  for (std::size_t from = 0; from < samples.size(); from += chunk_samples) {
    const std::size_t count = std::min(chunk_samples, samples.size() - from);
    renderer.Render(std::span(samples).subspan(from, count));
  }
  return samples;
}

// Where the wave passes through zero, interpolated between samples.
std::vector<double> ZeroCrossings(const std::vector<std::int16_t>& samples, double from,
                                  double to, bool rising_only) {
  std::vector<double> crossings;
  for (auto n = static_cast<std::size_t>(std::max(1.0, std::ceil(from)));
       n < samples.size() && static_cast<double>(n) <= to; ++n) {
    const double before = samples[n - 1];
    const double after = samples[n];
    const bool rising = before < 0 && after >= 0;
    const bool falling = before > 0 && after <= 0;
    if (!(rising || (falling && !rising_only))) continue;
    if (after == 0 && n + 1 < samples.size() && (samples[n + 1] > 0) == (before > 0)) continue;
    crossings.push_back(static_cast<double>(n - 1) + before / (before - after));
  }
  return crossings;
}

// The tones joined to one another, as (first, last) indexes into `tones`.
std::vector<std::pair<std::size_t, std::size_t>> Runs(const std::vector<Tone>& tones) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    if (!runs.empty() && tones[runs.back().second].end_ms == tones[i].start_ms) {
      runs.back().second = i;
    } else {
      runs.push_back({i, i});
    }
  }
  return runs;
}

// When the wave of a run should pass through zero: every half cycle of the
// pitch sounding at the time, the phase carried across each join.
std::vector<double> ExpectedCrossings(const std::vector<Tone>& tones, std::size_t first,
                                      std::size_t last) {
  std::vector<double> crossings;
  double phase = 0;  // half cycles done at the start of the tone
  for (std::size_t i = first; i <= last; ++i) {
    const double start = tones[i].start_ms * kSamplesPerMs;
    const double end = tones[i].end_ms * kSamplesPerMs;
    const double half_period = kRateHz / tones[i].pitch_hz / 2;
    for (double k = std::floor(phase) + 1;; ++k) {
      const double at = start + (k - phase) * half_period;
      if (at >= end) break;
      crossings.push_back(at);
    }
    phase += (end - start) / half_period;
  }
  return crossings;
}

std::string Where(const Case& c, double sample) {
  return std::string(c.name) + " at sample " + std::to_string(sample) + " (" +
         std::to_string(sample / kSamplesPerMs) + " ms)";
}

TEST(SpeakerRenderer, SilenceOutsideTheTones) {
  for (const Case& c : Cases()) {
    const std::vector<std::int16_t> samples = RenderCase(c, 480);
    for (std::size_t n = 0; n < samples.size(); ++n) {
      bool inside = false;
      for (const Tone& tone : c.tones) {
        inside = inside || (static_cast<double>(n) >= tone.start_ms * kSamplesPerMs - 1 &&
                            static_cast<double>(n) <= tone.end_ms * kSamplesPerMs + 1);
      }
      if (inside) continue;
      ASSERT_LT(std::abs(samples[n]), kFull / 8) << Where(c, static_cast<double>(n));
    }
  }
}

TEST(SpeakerRenderer, EachRunStartsAndEndsWithinOneSampleWithoutGaps) {
  for (const Case& c : Cases()) {
    const std::vector<std::int16_t> samples = RenderCase(c, 480);
    for (const auto& [first, last] : Runs(c.tones)) {
      const double start = c.tones[first].start_ms * kSamplesPerMs;
      const double end = c.tones[last].end_ms * kSamplesPerMs;
      // The first and last samples the tone covers.
      const double first_inside = std::ceil(start);
      const double last_inside = std::ceil(end) - 1;
      std::vector<double> loud;
      for (std::size_t n = 0; n < samples.size(); ++n) {
        if (static_cast<double>(n) > start - 8 && static_cast<double>(n) < end + 8 &&
            std::abs(samples[n]) >= kFull / 2) {
          loud.push_back(static_cast<double>(n));
        }
      }
      ASSERT_FALSE(loud.empty()) << Where(c, start);
      EXPECT_LE(std::abs(loud.front() - first_inside), 1) << Where(c, loud.front());
      EXPECT_LE(std::abs(loud.back() - last_inside), 1) << Where(c, loud.back());
      // A gap would show as a stretch near zero longer than a zero crossing.
      for (auto n = static_cast<std::size_t>(first_inside) + 1;
           static_cast<double>(n) < last_inside; ++n) {
        ASSERT_FALSE(std::abs(samples[n - 1]) < kFull / 4 && std::abs(samples[n]) < kFull / 4)
            << Where(c, static_cast<double>(n));
      }
    }
  }
}

TEST(SpeakerRenderer, PitchFromZeroCrossingsIsTheTimersPitch) {
  for (const Case& c : Cases()) {
    const std::vector<std::int16_t> samples = RenderCase(c, 480);
    for (const Tone& tone : c.tones) {
      const double half_period = kRateHz / tone.pitch_hz / 2;
      // Leave out the half cycles that a join shares with the tone beside it.
      const std::vector<double> crossings =
          ZeroCrossings(samples, tone.start_ms * kSamplesPerMs + half_period + 2,
                        tone.end_ms * kSamplesPerMs - half_period - 2, false);
      ASSERT_GE(crossings.size(), 5U) << Where(c, tone.start_ms * kSamplesPerMs);
      const double measured_hz = static_cast<double>(crossings.size() - 1) * kRateHz / 2 /
                                 (crossings.back() - crossings.front());
      // Close enough to tell 2001.98 Hz from the 2000 Hz asked for.
      EXPECT_NEAR(measured_hz, tone.pitch_hz, tone.pitch_hz * 2.5e-4)
          << Where(c, tone.start_ms * kSamplesPerMs);
    }
  }
}

TEST(SpeakerRenderer, EveryHalfCycleLandsWhereThePhaseCarriesIt) {
  for (const Case& c : Cases()) {
    const std::vector<std::int16_t> samples = RenderCase(c, 480);
    for (const auto& [first, last] : Runs(c.tones)) {
      const double start = c.tones[first].start_ms * kSamplesPerMs;
      const double end = c.tones[last].end_ms * kSamplesPerMs;
      const std::vector<double> expected = ExpectedCrossings(c.tones, first, last);
      // The edge of ToneOff rings through zero once more; stop short of it.
      const std::vector<double> measured = ZeroCrossings(samples, start + 2, end - 2, false);
      std::vector<double> wanted;
      for (double at : expected) {
        if (at > start + 2 && at < end - 2) wanted.push_back(at);
      }
      ASSERT_EQ(measured.size(), wanted.size()) << Where(c, start);
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        ASSERT_NEAR(measured[i], wanted[i], 0.2) << Where(c, wanted[i]);
      }
    }
  }
}

TEST(SpeakerRenderer, BufferSizeChangesNoSample) {
  for (const Case& c : Cases()) {
    const std::vector<std::int16_t> whole = RenderCase(c, 1 << 20);
    for (std::size_t chunk : {1U, 7U, 480U, 1031U}) {
      EXPECT_EQ(RenderCase(c, chunk), whole) << c.name << " in chunks of " << chunk;
    }
  }
}

// A sound queued only after the one before it has rendered out and the
// renderer has gone quiet, as keys come: each buffer of the quiet stretch
// between is filled without arithmetic, and wherever a buffer starts, the
// first sound's last edge has settled in full before the next sound, which
// comes out as if all had been queued at once.
TEST(SpeakerRenderer, SoundAfterAQuietStretchIsAsIfQueuedAtOnce) {
  const Change first[] = {{10, 2000}, {15, 0}};
  const Change second[] = {{40, 2000}, {45, 0}};
  constexpr double kLengthMs = 60;
  constexpr double kSecondQueuedMs = 30;
  const auto samples_at = [](double ms) { return static_cast<std::size_t>(ms * kSamplesPerMs); };

  SpeakerRenderer at_once;
  for (const Change& change : first) at_once.Schedule({change.at_ms * kSamplesPerMs, change.freq_hz});
  for (const Change& change : second) at_once.Schedule({change.at_ms * kSamplesPerMs, change.freq_hz});
  std::vector<std::int16_t> whole(samples_at(kLengthMs));
  at_once.Render(whole);

  for (std::size_t chunk : {1U, 7U, 128U, 256U, 480U}) {
    // The first sound's end falls at every place within a buffer.
    for (std::size_t shift = 0; shift < std::min<std::size_t>(chunk, 64); ++shift) {
      SpeakerRenderer renderer;
      const double shift_samples = static_cast<double>(shift);
      for (const Change& change : first) {
        renderer.Schedule({change.at_ms * kSamplesPerMs + shift_samples, change.freq_hz});
      }
      std::vector<std::int16_t> samples(samples_at(kLengthMs) + shift);
      std::size_t from = 0;
      const auto render_until = [&](std::size_t until) {
        while (from < until) {
          const std::size_t count = std::min(chunk, until - from);
          renderer.Render(std::span(samples).subspan(from, count));
          from += count;
        }
      };
      render_until(samples_at(kSecondQueuedMs) + shift);
      ASSERT_TRUE(renderer.Quiet()) << "in chunks of " << chunk;
      for (const Change& change : second) {
        renderer.Schedule({change.at_ms * kSamplesPerMs + shift_samples, change.freq_hz});
      }
      render_until(samples.size());
      const std::vector<std::int16_t> heard(samples.begin() + static_cast<std::ptrdiff_t>(shift),
                                            samples.end());
      std::size_t differs = 0;
      while (differs < whole.size() && heard[differs] == whole[differs]) ++differs;
      ASSERT_EQ(differs, whole.size())
          << "in chunks of " << chunk << ", " << shift << " samples later: sample " << differs
          << " is " << heard[std::min(differs, whole.size() - 1)] << ", not "
          << whole[std::min(differs, whole.size() - 1)];
    }
  }
}

// The level of one frequency in `samples`, relative to full scale.
double LevelDb(const std::vector<std::int16_t>& samples, double freq_hz) {
  double re = 0;
  double im = 0;
  const double count = static_cast<double>(samples.size());
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double at = static_cast<double>(n);
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * at / count);
    const double angle = 2 * std::numbers::pi * freq_hz * at / kRateHz;
    re += samples[n] * window * std::cos(angle);
    im += samples[n] * window * std::sin(angle);
  }
  const double amplitude = 2 * std::hypot(re, im) / (count / 2);
  return 20 * std::log10(amplitude / 32768 + 1e-12);
}

TEST(SpeakerRenderer, HighTonesDoNotFoldBack) {
  // 7000 Hz plays at 7018.7176 Hz. Unfiltered, its 5th and 7th harmonics
  // (35093.6 and 49131.0 Hz) would come back at 12906.4 and 1131.0 Hz, about
  // 14 and 17 dB under the tone itself.
  SpeakerRenderer renderer;
  renderer.Schedule({0, 7000});
  std::vector<std::int16_t> samples(48000);
  renderer.Render(samples);
  const double tone_db = LevelDb(samples, 7018.7176);
  EXPECT_NEAR(tone_db, 20 * std::log10(4 / std::numbers::pi * kFull / 32768), 0.5);
  EXPECT_LT(LevelDb(samples, 12906.412), tone_db - 60);
  EXPECT_LT(LevelDb(samples, 1131.023), tone_db - 60);
}

TEST(SpeakerRenderer, SilenceCutsTheToneAndDropsWhatWasQueued) {
  SpeakerRenderer renderer;
  renderer.Schedule({480, 2000});
  renderer.Schedule({4800, 0});
  renderer.Schedule({5280, 3000});
  std::vector<std::int16_t> before(960);
  renderer.Render(before);
  EXPECT_GE(std::abs(before[900]), kFull / 2);

  renderer.Silence();
  // Quiet once the edges already under way have passed.
  std::vector<std::int16_t> after(9600);
  renderer.Render(after);
  for (std::size_t n = 2 * SpeakerRenderer::kLookaheadSamples; n < after.size(); ++n) {
    ASSERT_LT(std::abs(after[n]), kFull / 8) << "sample " << n << " after Silence";
  }

  // And it plays again afterwards.
  const double at = renderer.EarliestExactSample() + 100;
  renderer.Schedule({at, 2000});
  std::vector<std::int16_t> again(960);
  renderer.Render(again);
  EXPECT_GE(std::abs(again[static_cast<std::size_t>(at) - 10560 + 50]), kFull / 2);
}

// A stream that ended in the middle of a tone: the next one starts from
// silence, with nothing of that tone worked out ahead, and no step to zero
// (a full swing from a stale level, which a listener hears as a pulse).
TEST(SpeakerRenderer, StartingAfreshLeavesNothingOfTheToneBefore) {
  for (const int freq_hz : {400, 1000, 7000}) {
    SpeakerRenderer renderer;
    renderer.Schedule({100, freq_hz});
    std::vector<std::int16_t> before(1000);
    renderer.Render(before);
    renderer.StartAfresh();
    EXPECT_TRUE(renderer.Quiet());
    std::vector<std::int16_t> after(480);
    renderer.Render(after);
    for (std::size_t n = 0; n < after.size(); ++n) {
      ASSERT_EQ(after[n], 0) << freq_hz << " Hz, sample " << n << " after starting afresh";
    }
    EXPECT_EQ(renderer.RenderedSamples(), 1480);
    // The next tone starts where it is placed, from zero.
    const double at = renderer.EarliestExactSample() + 100;
    renderer.Schedule({at, 2000});
    std::vector<std::int16_t> next(480);
    renderer.Render(next);
    const auto start = static_cast<std::size_t>(at) - 1480;
    for (std::size_t n = 0; n + SpeakerRenderer::kLookaheadSamples < start; ++n) {
      ASSERT_EQ(next[n], 0) << "sample " << n << " before the next tone";
    }
    EXPECT_GE(std::abs(next[start + 6]), kFull / 2);
  }
}

TEST(SpeakerRenderer, LateChangesTakeEffectAtTheEarliestExactSample) {
  SpeakerRenderer renderer;
  std::vector<std::int16_t> samples(960);
  renderer.Render(samples);
  const double earliest = renderer.EarliestExactSample();
  EXPECT_EQ(earliest, 960 + SpeakerRenderer::kLookaheadSamples);
  renderer.Schedule({100, 2000});  // long past
  renderer.Render(samples);
  std::size_t first_loud = 0;
  while (first_loud < samples.size() && std::abs(samples[first_loud]) < kFull / 2) ++first_loud;
  EXPECT_LE(std::abs(static_cast<double>(first_loud + 960) - earliest), 1);
}

}  // namespace
