// The sound as it leaves the program: SDL's disk driver writes every sample
// to a file, which is read back after the program ends and measured. The
// intro's four rising tones come first, then the clicks of the keys pressed
// at the main menu.
//
// The disk driver keeps time with sleeps, so its samples go by a few percent
// slower than the clock on the wall, and the speaker follows the pace of its
// device. Pitches are rendered sample by sample and come out exact;
// lengths are checked against that pace.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRateHz = 48000;
constexpr int kLevel = 8192;  // a tone's level in the samples
// How far the disk driver's pace may be from 48000 samples a second: it
// sleeps 10 ms a buffer, and on a busy machine oversleeps by up to several
// percent for a while.
constexpr double kPaceMargin = 0.06;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

std::vector<std::int16_t> ReadSamples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const auto low = static_cast<unsigned char>(bytes[2 * n]);
    const auto high = static_cast<unsigned char>(bytes[2 * n + 1]);
    samples[n] = static_cast<std::int16_t>(low | (high << 8));
  }
  return samples;
}

// A stretch of sound: from its first sample at half the level to its last
// one above the ringing of its end, with no more than a millisecond of quiet
// inside.
struct Sound {
  std::size_t first;
  std::size_t last;
  double length_ms() const { return static_cast<double>(last + 1 - first) / kRateHz * 1e3; }
};

std::vector<Sound> Sounds(const std::vector<std::int16_t>& samples) {
  std::vector<Sound> sounds;
  const auto quiet_gap = static_cast<std::size_t>(kRateHz / 1000);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const int level = std::abs(samples[n]);
    if (!sounds.empty() && n - sounds.back().last <= quiet_gap) {
      if (level >= kLevel / 4) sounds.back().last = n;
    } else if (level >= kLevel / 2) {
      sounds.push_back({n, n});
    }
  }
  return sounds;
}

// Where the wave passes through zero, found on the cubic through the four
// samples around each sign change: a band-limited edge is too curved for a
// straight line between two samples to place it to a hundredth of a sample.
std::vector<double> ZeroCrossings(const std::vector<std::int16_t>& samples, double from,
                                  double to) {
  std::vector<double> crossings;
  for (auto n = static_cast<std::size_t>(std::ceil(from)); static_cast<double>(n) <= to; ++n) {
    const double before = samples[n - 1];
    const double after = samples[n];
    if (!((before < 0 && after >= 0) || (before > 0 && after <= 0))) continue;
    if (after == 0 && (samples[n + 1] > 0) == (before > 0)) continue;
    const double y[4] = {static_cast<double>(samples[n - 2]), before, after,
                         static_cast<double>(samples[n + 1])};
    // Lagrange cubic through x = -1, 0, 1, 2 (x = 0 at sample n - 1).
    auto value = [&](double x) {
      return y[0] * -x * (x - 1) * (x - 2) / 6 + y[1] * (x + 1) * (x - 1) * (x - 2) / 2 +
             y[2] * -(x + 1) * x * (x - 2) / 2 + y[3] * (x + 1) * x * (x - 1) / 6;
    };
    double low = 0;
    double high = 1;
    for (int step = 0; step < 40; ++step) {
      const double middle = (low + high) / 2;
      if ((value(middle) < 0) == (before < 0)) {
        low = middle;
      } else {
        high = middle;
      }
    }
    crossings.push_back(static_cast<double>(n - 1) + (low + high) / 2);
  }
  return crossings;
}

// The pitch from a straight line fitted through the crossing times, one
// half cycle apart.
double PitchHz(const std::vector<double>& crossings) {
  const double count = static_cast<double>(crossings.size());
  double mean_index = (count - 1) / 2;
  double mean_at = 0;
  for (double at : crossings) mean_at += at / count;
  double covariance = 0;
  double variance = 0;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    covariance += (static_cast<double>(k) - mean_index) * (crossings[k] - mean_at);
    variance += (static_cast<double>(k) - mean_index) * (static_cast<double>(k) - mean_index);
  }
  const double half_period = covariance / variance;
  return kRateHz / 2 / half_period;
}

// Where a sound changes from `from_hz` to `to_hz`, searching on from
// crossing `index`: the half cycle that holds the change runs partly at each
// pitch, and its length tells where inside it the change came.
double JoinAt(const std::vector<double>& crossings, std::size_t& index, double from_hz,
              double to_hz) {
  const double from_half = kRateHz / from_hz / 2;
  const double to_half = kRateHz / to_hz / 2;
  while (index + 1 < crossings.size() &&
         std::abs(crossings[index + 1] - crossings[index] - from_half) < 0.3) {
    ++index;
  }
  if (index + 1 >= crossings.size()) return crossings.back();
  const double begin = crossings[index];
  const double end = crossings[index + 1];
  const double at = (1 - end / to_half + begin / from_half) / (1 / from_half - 1 / to_half);
  ++index;
  return std::clamp(at, begin, end);
}

TEST(SoundOnDisk, IntroTonesThenMenuClicks) {
  const fs::path file =
      fs::temp_directory_path() / ("tgp-sound-" + std::to_string(getpid()) + ".raw");
  {
    const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    const ScopedEnv output("SDL_DISKAUDIOFILE", file.string());
    TmuxSession tgp;
    ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
    // Apart enough that their clicks stay apart, and the last is written out
    // before the program ends.
    tgp.SendKeys({"Right"});
    ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tgp.SendKeys({"M"});
    ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tgp.SendKeys({"-"});
    const auto exit_code = tgp.WaitForExit();
    ASSERT_TRUE(exit_code.has_value()) << "still running\n" << tgp.Capture().Picture();
    EXPECT_EQ(*exit_code, 1);
  }
  const std::vector<std::int16_t> samples = ReadSamples(file);
  fs::remove(file);
  ASSERT_GT(samples.size(), 2.4 * (1 - kPaceMargin) * kRateHz)
      << "the file holds less than the intro";

  const std::vector<Sound> sounds = Sounds(samples);
  // The intro; then Right, which arrives as two codes, each clicked: the
  // menu is redrawn between them well within a sample, so the two clicks
  // sound as one of 10 ms; then "M", the one code of the same key, with one
  // click. The click of "-" may be cut off as the program ends.
  ASSERT_GE(sounds.size(), 3U);
  ASSERT_LE(sounds.size(), 4U);

  // The intro: 400, 600, 800 and 1000 Hz for 600 ms each, without a gap,
  // at the timer's pitches.
  const Sound& intro = sounds[0];
  EXPECT_NEAR(intro.length_ms(), 2400, 2400 * kPaceMargin);
  const double pitches_hz[4] = {400.1281, 600.1922, 800.2562, 1000.1526};
  const std::vector<double> crossings = ZeroCrossings(
      samples, static_cast<double>(intro.first) + 2, static_cast<double>(intro.last) - 2);
  double starts[5] = {static_cast<double>(intro.first), 0, 0, 0,
                      static_cast<double>(intro.last + 1)};
  std::size_t index = 0;
  for (int i = 1; i < 4; ++i) {
    starts[i] = JoinAt(crossings, index, pitches_hz[i - 1], pitches_hz[i]);
  }
  for (int i = 0; i < 4; ++i) {
    const std::string tone = "intro tone " + std::to_string(i + 1);
    EXPECT_NEAR((starts[i + 1] - starts[i]) / kRateHz * 1e3, 600, 600 * kPaceMargin) << tone;
    const double half_period = kRateHz / pitches_hz[i] / 2;
    std::vector<double> inside;
    for (double at : crossings) {
      if (at > starts[i] + half_period + 2 && at < starts[i + 1] - half_period - 2) {
        inside.push_back(at);
      }
    }
    ASSERT_GE(inside.size(), 100U) << tone;
    EXPECT_NEAR(PitchHz(inside), pitches_hz[i], pitches_hz[i] * 1e-4) << tone;
    // No gap: every half cycle as long as its pitch gives.
    for (std::size_t k = 1; k < inside.size(); ++k) {
      ASSERT_NEAR(inside[k] - inside[k - 1], half_period, 0.3) << tone << " at " << inside[k];
    }
  }

  // The clicks: 2000 Hz, which the timer plays at 2001.98 Hz, for 5 ms each.
  const int clicks_in_sound[] = {0, 2, 1, 1};
  const double click_samples = 5e-3 * (1 - kPaceMargin) * kRateHz;
  // Clear of the band-limited edges at each end.
  const double margin_samples = 34;
  for (std::size_t i = 1; i < sounds.size(); ++i) {
    const Sound& click = sounds[i];
    const std::string name = "sound " + std::to_string(i + 1);
    const int clicks = clicks_in_sound[i];
    EXPECT_GE(click.length_ms(), 5 * clicks * (1 - kPaceMargin)) << name;
    // A 5 ms wait may come out long on a busy machine, never short, but a
    // click is never stretched to a whole 10 ms buffer; joined clicks have
    // less than the millisecond of quiet between them that would part them.
    EXPECT_LE(click.length_ms(), 7.5 * clicks + (clicks - 1)) << name;
    // A click starts its wave afresh: the first and the last click of the
    // sound, each on its own.
    const double first = static_cast<double>(click.first);
    const double end = static_cast<double>(click.last + 1);
    for (const double start : {first, end - click_samples}) {
      const std::vector<double> click_crossings = ZeroCrossings(
          samples, start + margin_samples, start + click_samples - margin_samples);
      ASSERT_GE(click_crossings.size(), 10U) << name;
      // Close enough to tell the timer's pitch from the 2000 Hz asked for.
      EXPECT_NEAR(PitchHz(click_crossings), 2001.9832, 0.6) << name;
    }
  }
  // Nothing left sounding at the end.
  EXPECT_LT(std::abs(samples.back()), kLevel / 8);
}

}  // namespace
