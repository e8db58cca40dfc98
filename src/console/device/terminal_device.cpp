#include "console/device/terminal_device.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "console/process/child_process.h"
#include "console/process/signal_handling.h"
#include "console/output/private_modes.h"
#include "console/device/terminal_device_impl.h"
#include "console/input/terminal_queries.h"
#include "console/terminal/write_once.h"

void TerminalDevice::Start(const termios& program_settings, std::span<const std::uint8_t> typed,
                           const InputTokenizer& under_way) {
  input_.SetSuspendKey(SuspendKeyOf(changes_.FoundSettings()));
  input_.Accept(typed, MonotonicNowNs());
  input_.Continue(under_way, MonotonicNowNs());
  output_->SetProgramSettings(program_settings);
  // Curses sets the settings of standard output; the keys are read from
  // standard input, which is most often the same terminal but need not be.
  changes_.ChangeSettings(program_settings);
  output_->StartLayout();
  CheckWrites();
  speaker_ = Speaker::Open();
}

void TerminalDevice::Present(const ScreenModel& screen) {
  output_->Present(screen);
  CheckWrites();
}

void TerminalDevice::Bell() {
  output_->Bell();
  CheckWrites();
}

// The wait counts in the program's time, so that one that follows a late
// wake-up ends on the beat of the waits before it.
void TerminalDevice::WaitMs(int duration_ms, std::int64_t called_ns) {
  std::int64_t deadline_ns = DeadlineAfterMs(program_time_.At(called_ns), duration_ms);
  for (;;) {
    const std::int64_t now_ns = MonotonicNowNs();
    if (now_ns >= deadline_ns) {
      program_time_.WokeAt(deadline_ns, now_ns);
      return;
    }
    const std::int64_t paused_before_ns = paused_ns_;
    // The sound device rests a second after the last sound in a timed wait
    // too, and is opened again ahead of the wait's end: an animation that
    // waits between its sounds (the credits between two handles) does not
    // keep it open, and finds it open at its next sound.
    const std::optional<std::int64_t> idle_ns =
        speaker_ ? speaker_->Idle(deadline_ns) : std::nullopt;
    WaitForEvents(idle_ns ? std::min(deadline_ns, *idle_ns) : deadline_ns);
    // Time spent stopped from outside does not count: the wait goes on
    // with the time it had left.
    deadline_ns += paused_ns_ - paused_before_ns;
  }
}

void TerminalDevice::ToneOn(int freq_hz) {
  tone_hz_ = freq_hz;
  if (speaker_) speaker_->ToneOn(freq_hz, program_time_.At(MonotonicNowNs()));
}

void TerminalDevice::ToneOff() {
  tone_hz_ = 0;
  if (speaker_) speaker_->ToneOff(program_time_.At(MonotonicNowNs()));
}

bool TerminalDevice::KeyWaiting() {
  // A look reads the next key's bytes if no code is queued, as a look at
  // DOS's buffer sees a key there: the key is the program's from then on.
  const ReadingKey reading(input_);
  WaitForEvents(MonotonicNowNs());
  // Bytes the decoder holds undecided (a lone Esc that may begin a
  // sequence, part of one) are a key typed before this look, or nothing.
  // The look waits until they are decided, at most to the deadline they
  // have now, so that such a key is waiting here; bytes that come
  // meanwhile are taken in too.
  if (const std::optional<std::int64_t> decided_ns = input_.EscDeadlineNs()) {
    while (!input_.HasCode() && input_.EscDeadlineNs() && MonotonicNowNs() < *decided_ns) {
      WaitForEvents(*decided_ns);
    }
  }
  return input_.HasCode();
}

int TerminalDevice::NextKey() {
  // What follows a key counts from the key.
  program_time_.StartAfresh();
  const ReadingKey reading(input_);
  for (;;) {
    if (input_.HasCode()) return input_.TakeCode();
    if (break_noted_) return -1;
    WaitForEvents(speaker_ ? speaker_->Idle() : std::nullopt);
  }
}

void TerminalDevice::SwapHandlers() {
  // Around the child program, SIGINT and SIGQUIT are ignored and then
  // noted again; each call turns the one state into the other.
  interrupts_ignored_ = !interrupts_ignored_;
  IgnoreInterrupts(interrupts_ignored_);
}

namespace {

// How long the start waits for the terminal's answers at most: a local
// terminal answers within a few milliseconds, and one that never answers
// must not hold up the start for longer than a blink.
constexpr int kAnswersBoundMs = 200;

}  // namespace

std::unique_ptr<Device> OpenTerminalDevice() {
  TerminalChanges changes;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !changes.NoteFoundSettings()) {
    WriteOnce(STDERR_FILENO, "tgp: needs a terminal\n");
    _exit(kExitFailure);
  }
  if (KeyBufferFor(STDIN_FILENO) == KeyBuffer::kOwn) changes.NoSignalKeysForChild();
  std::setlocale(LC_ALL, "");
  // The kernel may let a timed ppoll sleep up to 50 us past its timeout by
  // default; over the hundreds of waits of an animation that adds up.
  NoteSettingsForChild();
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  changes.MakeBlocking();
  // Before curses and the sound system: neither then installs handlers of
  // its own.
  SetCrashUndo(TerminalChanges::UndoForCrash);
  InstallSignalHandlers();
  std::string error;
  const std::optional<TerminalChoice> choice = ChooseTerminal(error);
  if (!choice) {
    changes.PutBack(HandOver::kEnd, "", "tgp: " + error + "\n");
    _exit(kExitFailure);
  }
  // The questions are asked in the program's settings, so that the answers
  // are not echoed; keys typed meanwhile are the first keys read.
  changes.ChangeSettings(RawSettingsOf(changes.FoundSettings()));
  std::vector<std::uint8_t> typed;
  InputTokenizer under_way;
  TerminalAnswers answers;
  if (TakesQuestions(choice->term)) {
    answers = AskTerminal(STDIN_FILENO, STDOUT_FILENO, AskedModes(), kAnswersBoundMs, typed,
                          under_way);
  }
  std::unique_ptr<TerminalOutput> output =
      TerminalOutput::Start(*choice, answers, changes, error);
  if (!output) {
    changes.PutBack(HandOver::kEnd, "", "tgp: " + error + "\n");
    _exit(kExitFailure);
  }
  // Each update painted at once, as a screen written to video memory is.
  output->UseSynchronizedUpdates(HasSynchronizedOutput(answers));
  termios curses_settings{};
  tcgetattr(STDIN_FILENO, &curses_settings);
  auto device = std::make_unique<TerminalDevice>(std::move(changes), std::move(output));
  device->Start(RawSettingsOf(curses_settings), typed, under_way);
  return device;
}
