// KeyWaiting on the real terminal device: a key whose bytes have arrived is
// waiting, even while the decoder still holds them undecided (a lone Esc,
// for the 25 ms in which it may yet begin a sequence), and bytes that come
// to nothing never are.
//
// Each case runs in a child process on a pseudo-terminal of its own, with
// the terminal device installed as the program installs it. The key bytes
// are written to the terminal's master side from within the child, when its
// waits have reached a set point, so they arrive a set time before the
// KeyWaiting that should see them, however loaded the machine.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "console/core/clock.h"
#include "console/core/console.h"
#include "console/device/terminal_device.h"
#include "console/output/child_report.h"
#include "screenkit/letter_effects.h"
#include "screens/screens.h"
#include "support/test_names.h"

namespace {

// The real device, with key bytes typed on the terminal once the waits have
// reached `at_ms`, and a record of what each KeyWaiting found.
class TypingDevice final : public Device {
 public:
  TypingDevice(std::unique_ptr<Device> real, int master_fd, std::int64_t at_ms,
               std::string bytes)
      : real_(std::move(real)), master_fd_(master_fd), at_ms_(at_ms), bytes_(std::move(bytes)) {}

  void Present(const ScreenModel& screen) override { real_->Present(screen); }
  void Bell() override { real_->Bell(); }
  void WaitMs(int duration_ms, std::int64_t called_ns) override {
    if (!typed_ && waited_ms_ + duration_ms + kRealWaitsBeforeTypingMs <= at_ms_) {
      // A wait that ends well before the typing passes at once, counted at
      // its length: no key is typed before, so nothing of the scene's path
      // to the typing depends on its time, and the waits around the
      // typing, which the looks depend on, are still waited in full.
      real_->WaitMs(0, called_ns);
    } else if (!typed_ && waited_ms_ + duration_ms > at_ms_) {
      const int before_ms = static_cast<int>(at_ms_ - waited_ms_);
      real_->WaitMs(before_ms, called_ns);
      Type();
      real_->WaitMs(duration_ms - before_ms, called_ns + std::int64_t{before_ms} * 1'000'000);
    } else {
      real_->WaitMs(duration_ms, called_ns);
    }
    waited_ms_ += duration_ms;
  }
  void ToneOn(int freq_hz) override { real_->ToneOn(freq_hz); }
  void ToneOff() override { real_->ToneOff(); }
  bool KeyWaiting() override {
    const std::int64_t start_ns = MonotonicNowNs();
    const bool waiting = real_->KeyWaiting();
    const std::int64_t took_ms = (MonotonicNowNs() - start_ns) / kNsPerMs;
    if (typed_) {
      report_ << "KeyWaiting at " << waited_ms_ << " ms: " << (waiting ? "yes" : "no")
              << (took_ms > kLongestDecisionMs ? " (slow)" : "") << "; ";
    }
    return waiting;
  }
  int NextKey() override {
    const int code = real_->NextKey();
    if (typed_) report_ << "key " << code << "; ";
    return code;
  }
  bool BreakPending() override { return real_->BreakPending(); }
  void DiscardKeys() override { real_->DiscardKeys(); }
  void SwapHandlers() override { real_->SwapHandlers(); }
  void RunChild(std::string_view path, std::string_view args) override {
    real_->RunChild(path, args);
  }
  [[noreturn]] void ExitProgram(int code, std::span<const std::uint8_t> farewell) override {
    real_->ExitProgram(code, farewell);
    std::abort();  // not reached: tells the compiler so
  }
  [[noreturn]] void Fail(std::string_view message) override {
    real_->Fail(message);
    std::abort();
  }

  std::string Report() const { return report_.str() + "waits " + std::to_string(waited_ms_); }
  void Note(const std::string& text) { report_ << text << "; "; }

  // How long before the typing the waits are real.
  static constexpr int kRealWaitsBeforeTypingMs = 200;

  // Well over the 25 ms a decision may take, for a loaded machine; a
  // KeyWaiting that waits for more keys would take seconds.
  static constexpr int kLongestDecisionMs = 500;

 private:
  // Returns once the bytes can be read on the terminal: the kernel passes
  // them on a moment later, and on a loaded machine that moment can be
  // longer than the few milliseconds left before the look.
  void Type() {
    [[maybe_unused]] ssize_t written = write(master_fd_, bytes_.data(), bytes_.size());
    pollfd arrived{STDIN_FILENO, POLLIN, 0};
    poll(&arrived, 1, 5000);
    typed_ = true;
  }

  std::unique_ptr<Device> real_;
  int master_fd_;
  std::int64_t at_ms_;
  std::string bytes_;
  bool typed_ = false;
  std::int64_t waited_ms_ = 0;
  std::ostringstream report_;
};

// Runs `scene` on the device in a child process on a new pseudo-terminal,
// with `bytes` typed when its waits reach `at_ms`; returns the device's
// report, or what went wrong.
std::string RunOnTerminal(const std::function<void()>& scene, std::int64_t at_ms,
                          const std::string& bytes) {
  return ReportFromChild(
      [&](int master_fd) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        auto device =
            std::make_unique<TypingDevice>(OpenTerminalDevice(), master_fd, at_ms, bytes);
        TypingDevice& typing = *device;
        InstallDevice(std::move(device));
        scene();
        return typing.Report();
      },
      true);
}

// The waits of the credits up to their first checkpoint: the opening card
// and the first handle typed.
constexpr std::int64_t kFirstCheckpointMs = 5725;
// Of the release sheet up to its prompt's first look at the keys: a moment
// of black screen, the line shown and hidden once.
constexpr std::int64_t kFirstPromptCheckMs = 200 + 1300 + 200;

struct EarlyKey {
  const char* name;
  void (*scene)();
  std::int64_t check_ms;  // the waits at the first KeyWaiting
  int before_ms;          // the bytes arrive this long before it
  const char* bytes;
  const char* report;
};

void PrintTo(const EarlyKey& c, std::ostream* out) { *out << c.name; }

class EarlyKeyTest : public ::testing::TestWithParam<EarlyKey> {};

TEST_P(EarlyKeyTest, IsSeenByTheFirstKeyWaitingAfterIt) {
  const EarlyKey& c = GetParam();
  EXPECT_EQ(RunOnTerminal(c.scene, c.check_ms - c.before_ms, c.bytes), c.report);
}

void Credits() { ShowCredits(); }
void ReleaseSheet() { ShowReleaseInfo(); }
// Looks twice, 100 ms apart; reads whatever is there at the end.
void LookTwice() {
  WaitMs(100);
  KeyWaiting();
  WaitMs(100);
  if (KeyWaiting()) NextKey();
}

// Takes the next key, both its codes, and notes how many bytes typed after
// it are still in the terminal's queue, there for the next reader.
void TakeOneKey() {
  WaitMs(100);
  if (KeyWaiting()) {
    NextKey();
    NextKey();
  }
  int unread = 0;
  ioctl(STDIN_FILENO, FIONREAD, &unread);
  static_cast<TypingDevice&>(CurrentDevice()).Note(std::to_string(unread) + " unread");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyKeyTest,
    ::testing::Values(
        // Esc read once, at the first checkpoint, ends the credits there.
        EarlyKey{"CreditsEsc15msBefore", Credits, kFirstCheckpointMs, 15, "\x1b",
                 "KeyWaiting at 5725 ms: yes; key 27; waits 5725"},
        EarlyKey{"CreditsEsc8msBefore", Credits, kFirstCheckpointMs, 8, "\x1b",
                 "KeyWaiting at 5725 ms: yes; key 27; waits 5725"},
        EarlyKey{"CreditsEsc3msBefore", Credits, kFirstCheckpointMs, 3, "\x1b",
                 "KeyWaiting at 5725 ms: yes; key 27; waits 5725"},
        // The prompt takes Esc at its first look, then clicks.
        EarlyKey{"ReleasePromptEsc8msBefore", ReleaseSheet, kFirstPromptCheckMs, 8, "\x1b",
                 "KeyWaiting at 1700 ms: yes; key 27; waits 1705"},
        // A whole sequence is one key at once; an unfinished one comes to
        // nothing, then or later.
        EarlyKey{"WholeSequence", LookTwice, 100, 8, "\x1b[A",
                 "KeyWaiting at 100 ms: yes; KeyWaiting at 200 ms: yes; key 0; waits 200"},
        EarlyKey{"UnfinishedSequence", LookTwice, 100, 8, "\x1b[",
                 "KeyWaiting at 100 ms: no; KeyWaiting at 200 ms: no; waits 200"},
        EarlyKey{"UnfinishedCharacter", LookTwice, 100, 8, "\xc3",
                 "KeyWaiting at 100 ms: no; KeyWaiting at 200 ms: no; waits 200"},
        // Esc followed by a character with no code: Alt with it, no key.
        EarlyKey{"AltWithoutCode", LookTwice, 100, 8, "\x1b" "5",
                 "KeyWaiting at 100 ms: no; KeyWaiting at 200 ms: no; waits 200"},
        // The look reads one key whole and leaves the keys after it.
        EarlyKey{"RestOfABurstStaysInTheTerminal", TakeOneKey, 100, 8, "\x1b[Axy",
                 "KeyWaiting at 100 ms: yes; key 0; key 72; 2 unread; waits 100"}),
    RowName());

}  // namespace
