// The length of a server's stream's buffers, fed the buffers of a fake
// stream: late ones lengthen them, a calm without trouble shortens them
// again, and a load that comes and goes does not make them flap.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/speaker/buffer_policy.h"
#include "support/test_names.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kS = 1000 * kMs;
constexpr std::int64_t kBufferNs = 5'333'333;  // 256 samples at 48 kHz

// What the fake stream does next: buffers on time for a stretch, a buffer
// asked for late by a number of milliseconds, or a rest (no buffers at all,
// the device shut).
struct Step {
  enum Kind { kOnTime, kLate, kRest } kind;
  std::int64_t ns;  // the stretch or rest; for kLate, how late
  bool long_after;  // the buffers' length the policy has chosen after it
};

struct PolicyCase {
  const char* name;
  std::vector<Step> steps;
  int changes;  // how often a buffer found the length changed over the case
};

void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class BufferPolicyOnAFakeStream : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(BufferPolicyOnAFakeStream, FollowsTheStream) {
  BufferPolicy policy;
  std::int64_t now_ns = 0;
  int changes = 0;
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    switch (step.kind) {
      case Step::kOnTime:
        for (std::int64_t played = 0; played < step.ns; played += kBufferNs) {
          now_ns += kBufferNs;
          changes += policy.OnBuffer(now_ns, 0.3 * kMs, kBufferNs) ? 1 : 0;
        }
        break;
      case Step::kLate:
        now_ns += kBufferNs + step.ns;
        changes += policy.OnBuffer(now_ns, static_cast<double>(step.ns), kBufferNs) ? 1 : 0;
        break;
      case Step::kRest:
        now_ns += step.ns;
        break;
    }
    EXPECT_EQ(policy.LongAt(now_ns), step.long_after) << "after step " << i + 1;
  }
  EXPECT_EQ(changes, GetParam().changes);
}

constexpr std::int64_t kCalm = BufferPolicy::kCalmNs;

const PolicyCase kCases[] = {
    {"OnTimeStaysShort", {{Step::kOnTime, 60 * kS, false}}, 0},
    // Late, but within the queue: the server still had something to play.
    {"LateWithinTheQueueStaysShort",
     {{Step::kLate, 4 * kMs, false}, {Step::kOnTime, kS, false}, {Step::kLate, 5 * kMs, false}},
     0},
    {"ALateBufferLengthens", {{Step::kOnTime, kS, false}, {Step::kLate, 8 * kMs, true}}, 1},
    // A gap the clock started over at counts as late by its length.
    {"AGapLengthens", {{Step::kOnTime, kS, false}, {Step::kLate, 200 * kMs, true}}, 1},
    {"LateAgainWhileLongChangesNothing",
     {{Step::kLate, 8 * kMs, true}, {Step::kLate, 9 * kMs, true}, {Step::kLate, 30 * kMs, true}},
     1},
    {"AStretchOnTimeShortens",
     {{Step::kLate, 8 * kMs, true},
      {Step::kOnTime, kCalm - 100 * kMs, true},
      {Step::kOnTime, 200 * kMs, false}},
     2},
    // The device shut at rest: the calm runs on, and the next open is short.
    {"ACalmAtRestShortens",
     {{Step::kLate, 8 * kMs, true},
      {Step::kRest, kCalm / 2, true},
      {Step::kRest, kCalm / 2, false},
      {Step::kOnTime, kS, false}},
     2},
    // The one late buffer in the calm starts it again: still long at the end
    // of the first calm, short at the end of the second.
    {"ALateBufferInTheCalmStartsItAgain",
     {{Step::kLate, 8 * kMs, true},
      {Step::kOnTime, kCalm - kS, true},
      {Step::kLate, 8 * kMs, true},
      {Step::kOnTime, kCalm - kS, true},
      {Step::kOnTime, 2 * kS, false}},
     2},
    // Trouble just after a shortening: the next calm needs twice as long,
    // and the one after that four times, so that the buffers change seldom.
    {"TroubleSoonAfterAShorteningDoublesTheCalm",
     {{Step::kLate, 8 * kMs, true},
      {Step::kOnTime, kCalm + kS, false},
      {Step::kLate, 8 * kMs, true},
      {Step::kOnTime, kCalm + kS, true},
      {Step::kOnTime, kCalm, false},
      {Step::kLate, 8 * kMs, true},
      {Step::kRest, 3 * kCalm + kS, true},
      {Step::kRest, kCalm, false}},
     5},
    // Trouble long after the last shortening is a new load: the calm is
    // the first one again.
    {"TroubleLongAfterStartsTheCalmAfresh",
     {{Step::kLate, 8 * kMs, true},
      {Step::kOnTime, kCalm + kS, false},
      {Step::kLate, 8 * kMs, true},
      {Step::kOnTime, 2 * kCalm + kS, false},
      {Step::kRest, BufferPolicy::kRelapseNs, false},
      {Step::kLate, 8 * kMs, true},
      {Step::kOnTime, kCalm + kS, false}},
     6},
};

INSTANTIATE_TEST_SUITE_P(, BufferPolicyOnAFakeStream, ::testing::ValuesIn(kCases), RowName());

// However often a load comes and goes, the calm needed stops at its most.
TEST(BufferPolicy, TheCalmNeededIsBounded) {
  BufferPolicy policy;
  std::int64_t now_ns = 0;
  for (int relapse = 0; relapse < 12; ++relapse) {
    now_ns += kBufferNs;
    policy.OnBuffer(now_ns, 10.0 * kMs, kBufferNs);
    ASSERT_TRUE(policy.LongAt(now_ns));
    now_ns = policy.LongUntilNs();
  }
  EXPECT_EQ(policy.CalmNeededNs(), BufferPolicy::kMostCalmNs);
}

}  // namespace
