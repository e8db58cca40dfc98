#include "console/speaker/private/sink_program_side.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "console/core/clock.h"
#include "console/speaker/audio_sink.h"
#include "console/speaker/quiet_sound_libraries.h"

namespace {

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

}  // namespace

SinkProgramSide::AudioThreadHold::AudioThreadHold(std::uint32_t device) : device_(device) {
  SDL_LockAudioDevice(device_);
}

SinkProgramSide::AudioThreadHold::~AudioThreadHold() { SDL_UnlockAudioDevice(device_); }

SinkProgramSide::SinkProgramSide(SinkHandOver& hand_over) : hand_over_(hand_over) {}

SinkProgramSide::~SinkProgramSide() {
  // A held audio thread is let go first: the close waits for it to end.
  if (In<Held>()) state_ = Playing{};
  // The device's audio thread calls into the callback's side until it is
  // closed.
  worker_.reset();
}

void SinkProgramSide::Start(const SoundDeviceSpec& spec) {
  worker_ = std::make_unique<SoundSystemWorker>(spec);
  AskToOpen(MonotonicNowNs());
}

// The first buffer after the rest starts the clock's map over, and places
// the change that woke the device.
void SinkProgramSide::AskToOpen(std::int64_t now_ns, bool change_waits) {
  hand_over_.resync.store(true, std::memory_order_release);
  hand_over_.raise_priority.store(true, std::memory_order_release);
  // Until its report, the new device's buffers are not compared with what
  // is wanted.
  hand_over_.device_buffers.store(DeviceBuffers::kOwn, std::memory_order_relaxed);
  state_ = Opening{worker_->AskToOpen(), now_ns, change_waits};
}

void SinkProgramSide::AskToClose() {
  worker_->AskToClose();
  device_ = 0;
  state_ = Shut{};
}

void SinkProgramSide::TakeReport(std::int64_t now_ns) {
  if (!In<Opening>()) return;
  const Opening opening = std::get<Opening>(state_);
  const SoundSystemWorker::Report report = worker_->LastReport();
  if (report.request == opening.request) {
    if (report.outcome == SoundSystemWorker::Outcome::kOpened) {
      Opened(report.device, now_ns);
    } else {
      GiveUp(opening);
    }
    return;
  }
  const std::int64_t limit_ns =
      opening.change_waits ? AudioSink::kOpenLimitNs : AudioSink::kRetryAfterNs;
  if (now_ns - opening.asked_ns < limit_ns) return;
  // Should the open succeed after all, the device is closed again at once
  // rather than left playing silence.
  worker_->AskToClose();
  GiveUp(opening);
}

void SinkProgramSide::Opened(const OpenedDevice& device, std::int64_t now_ns) {
  device_ = device.id;
  hold_at_rest_ = device.threadless_driver;
  rests_in_timed_waits_ = device.own_stream;
  hand_over_.device_buffers.store(!device.server_stream ? DeviceBuffers::kOwn
                                  : device.long_buffers ? DeviceBuffers::kLong
                                                        : DeviceBuffers::kShort,
                                  std::memory_order_relaxed);
  hand_over_.last_fill_ns.store(now_ns, std::memory_order_relaxed);
  state_ = Playing{};
}

void SinkProgramSide::GiveUp(const Opening& opening) {
  DropQueued();
  state_ = Failed{opening.asked_ns + AudioSink::kRetryAfterNs};
}

void SinkProgramSide::DropQueued() {
  tone_held_ = false;
  hand_over_.stop_generation.fetch_add(1, std::memory_order_acq_rel);
}

void SinkProgramSide::Send(std::int64_t stamped_ns, int freq_hz) {
  const std::int64_t now_ns = MonotonicNowNs();
  TakeReport(now_ns);
  CloseIfStalled();
  const bool sound_starts = !sounding_ && freq_hz != 0;
  sounding_ = freq_hz != 0;
  if (!TakesChange(sound_starts, now_ns)) return;
  // A tone after a wake ahead: the device was not woken for nothing.
  if (freq_hz != 0) woken_for_wait_ns_ = 0;
  // Opening the device again takes a few milliseconds, which the caller's
  // next wait does not see: the change counts from when it is sent.
  if (OpenForChange(now_ns)) stamped_ns = now_ns;
  Queue(std::min(stamped_ns, now_ns), freq_hz, now_ns);
  LetGoIfHeld(now_ns);
}

// The audio thread has taken no buffer for a second while the program sent
// changes (its server ended, or stopped answering), or SDL has lost the
// device: the device is closed, as Idle does at a rest, and opened again
// for the next sound.
void SinkProgramSide::CloseIfStalled() {
  if (!In<Playing>()) return;
  const std::int64_t last_fill_ns = hand_over_.last_fill_ns.load(std::memory_order_relaxed);
  if (last_sent_ns_ - last_fill_ns > AudioSink::kStalledNs || SoundDeviceLost(device_)) {
    DropQueued();
    AskToClose();
  }
}

// A device rests, or is given up on, only once all is quiet: silence
// changes nothing then. Nor is it opened in the middle of a sound, which
// would play cut, nor tried again before its time.
bool SinkProgramSide::TakesChange(bool sound_starts, std::int64_t now_ns) const {
  if (In<Playing>() || In<Opening>()) return true;
  if (!sound_starts) return false;
  if (const Failed* failed = std::get_if<Failed>(&state_)) return now_ns >= failed->retry_ns;
  return true;
}

// Returns whether the device starts to open for this change. An open asked
// for while nothing sounded has a change waiting for it from now on.
bool SinkProgramSide::OpenForChange(std::int64_t now_ns) {
  if (Opening* opening = std::get_if<Opening>(&state_)) {
    if (!opening->change_waits) {
      opening->change_waits = true;
      opening->asked_ns = now_ns;
    }
    return false;
  }
  if (!In<Shut>() && !In<Failed>()) return false;
  // A sound that finds the device shut may come after a wait that was not
  // woken ahead of: the next wait as long is woken ahead of again.
  missed_wait_ns_ = 0;
  AskToOpen(now_ns);
  return true;
}

void SinkProgramSide::Queue(std::int64_t stamped_ns, int freq_hz, std::int64_t now_ns) {
  ++sent_serial_;
  last_sent_ns_ = now_ns;
  tone_held_ = freq_hz != 0;
  const SinkHandOver::Change change{
      stamped_ns, freq_hz, hand_over_.stop_generation.load(std::memory_order_acquire),
      sent_serial_};
  // Full only when the audio thread has stopped taking changes for seconds;
  // better silence than a tone left on with its end lost.
  if (!hand_over_.changes.Push(change)) Stop();
}

// A held device is let go once the change is queued, so that its first
// buffer places it, and starts the clock's map over.
void SinkProgramSide::LetGoIfHeld(std::int64_t now_ns) {
  if (!In<Held>()) return;
  hand_over_.resync.store(true, std::memory_order_release);
  hand_over_.last_fill_ns.store(now_ns, std::memory_order_relaxed);
  state_ = Playing{};  // the hold ends
}

void SinkProgramSide::Stop() {
  sounding_ = false;
  DropQueued();
  TakeBackStderr();
}

std::optional<std::int64_t> SinkProgramSide::Idle(std::optional<std::int64_t> wait_end_ns) {
  const std::int64_t now_ns = MonotonicNowNs();
  const std::int64_t buffer_ns = hand_over_.buffer_ns.load(std::memory_order_relaxed);
  TakeReport(now_ns);
  if (wait_end_ns) NoteTimedWait(now_ns, *wait_end_ns);
  // The sound system's thread cannot wake the program when the open is
  // done: called again within a buffer, or at the open's limit.
  if (const Opening* opening = std::get_if<Opening>(&state_)) {
    const std::int64_t limit_ns =
        opening->change_waits ? AudioSink::kOpenLimitNs : AudioSink::kRetryAfterNs;
    return std::min(opening->asked_ns + limit_ns, now_ns + buffer_ns);
  }
  if (wait_end_ns && In<Shut>() && rests_in_timed_waits_) return WakeAhead(now_ns, *wait_end_ns);
  if (!In<Playing>()) return std::nullopt;
  if (AllQuiet()) return RestWhenQuiet(now_ns, buffer_ns, wait_end_ns);
  return AwaitPlayOut(now_ns, buffer_ns);
}

// A new timed wait: whether it is long enough to rest in before the device
// is woken ahead of its end, decided once, at its start.
void SinkProgramSide::NoteTimedWait(std::int64_t now_ns, std::int64_t wait_end_ns) {
  if (wait_end_ns == timed_wait_end_ns_) return;
  timed_wait_end_ns_ = wait_end_ns;
  timed_wait_ns_ = wait_end_ns - now_ns;
  timed_wait_long_ = timed_wait_ns_ >= AudioSink::kWakeAheadNs + AudioSink::kLeastTimedRestNs;
}

std::optional<std::int64_t> SinkProgramSide::RestWhenQuiet(std::int64_t now_ns,
                                                           std::int64_t buffer_ns,
                                                           std::optional<std::int64_t> wait_end_ns) {
  if (hold_at_rest_) {
    // Taken between two buffers: the audio thread stops at the next one,
    // and the stream runs dry after the silence already handed over.
    state_.emplace<Held>(device_);
    return std::nullopt;
  }
  if (wait_end_ns) return RestInTimedWait(now_ns, buffer_ns, *wait_end_ns);
  return ShutWhenDue(now_ns);
}

// A stream whose buffers should change their length is opened again at
// once, while nothing sounds, but not in the short waits between a sound's
// parts (a handle's letters): an open there, on a busy machine, could still
// be under way at the next part. SDL's streams stay open through an
// animation's timed waits: closed and opened again between the credits'
// handles, a PulseAudio stream now and then took longer to open than a
// tone waits, or gave no buffer for a second after it opened, and a handle
// was silent. The own PipeWire stream rests a second after the last sound,
// and a while after a wake ahead that no sound has followed, for what is
// left of the wait, if that is long enough: in a long wait, long enough to
// rest before it is woken ahead of the end again.
std::optional<std::int64_t> SinkProgramSide::RestInTimedWait(std::int64_t now_ns,
                                                             std::int64_t buffer_ns,
                                                             std::int64_t wait_end_ns) {
  if (wait_end_ns - now_ns >= AudioSink::kLeastTimedRestNs &&
      hand_over_.resize.exchange(false, std::memory_order_relaxed)) {
    AskToClose();
    AskToOpen(now_ns, /*change_waits=*/false);
    return now_ns + buffer_ns;
  }
  if (!rests_in_timed_waits_) return std::nullopt;
  const std::int64_t rest_ns = std::max(last_sent_ns_ + AudioSink::kShutAfterNs,
                                        woke_ahead_ns_ + AudioSink::kWokenStaysNs);
  const std::int64_t rest_until_ns =
      wait_end_ns - (timed_wait_long_ ? AudioSink::kWakeAheadNs + AudioSink::kLeastTimedRestNs
                                      : AudioSink::kLeastTimedRestNs);
  if (now_ns < rest_ns) return rest_ns <= rest_until_ns ? std::optional(rest_ns) : std::nullopt;
  if (now_ns > rest_until_ns) return std::nullopt;
  NoteMissedWake();
  AskToClose();
  return WakeAhead(now_ns, wait_end_ns);
}

// An animation's waits come in the same order each time round: a wait as
// long as the last one after which the device was woken for nothing is not
// woken ahead of.
std::optional<std::int64_t> SinkProgramSide::WakeAhead(std::int64_t now_ns,
                                                       std::int64_t wait_end_ns) {
  if (!timed_wait_long_) return std::nullopt;
  if (std::abs(timed_wait_ns_ - missed_wait_ns_) < AudioSink::kSameWaitNs) return std::nullopt;
  const std::int64_t wake_ns = wait_end_ns - AudioSink::kWakeAheadNs;
  if (now_ns < wake_ns) return wake_ns;
  woke_ahead_ns_ = now_ns;
  woken_for_wait_ns_ = timed_wait_ns_;
  AskToOpen(now_ns, /*change_waits=*/false);
  return now_ns + hand_over_.buffer_ns.load(std::memory_order_relaxed);
}

void SinkProgramSide::NoteMissedWake() {
  if (woken_for_wait_ns_ != 0) missed_wait_ns_ = woken_for_wait_ns_;
  woken_for_wait_ns_ = 0;
}

// A stream is closed once nothing has been sent for kShutAfterNs, or as
// soon as all is quiet when its buffers should change their length, for
// the next sound to open one with the new length.
std::optional<std::int64_t> SinkProgramSide::ShutWhenDue(std::int64_t now_ns) {
  const std::int64_t shut_ns = hand_over_.resize.load(std::memory_order_relaxed)
                                   ? now_ns
                                   : last_sent_ns_ + AudioSink::kShutAfterNs;
  if (now_ns < shut_ns) return shut_ns;
  hand_over_.resize.store(false, std::memory_order_relaxed);
  NoteMissedWake();
  AskToClose();
  return std::nullopt;
}

std::optional<std::int64_t> SinkProgramSide::AwaitPlayOut(std::int64_t now_ns,
                                                          std::int64_t buffer_ns) {
  // A held tone sounds until the next change, however long the wait.
  if (tone_held_) return std::nullopt;
  // The last change plays out a latency after its stamp, and the buffer
  // holding it must come back first.
  const std::int64_t played_out_ns = last_sent_ns_ + LatencyNs() + 2 * buffer_ns;
  // Counted from the open too: a device opened ahead of a wait's end has
  // yet to render what was sent before a rest that dropped it.
  const std::int64_t last_fill_ns = hand_over_.last_fill_ns.load(std::memory_order_relaxed);
  if (now_ns >= std::max(played_out_ns, last_fill_ns) + AudioSink::kStalledNs) {
    // The audio thread is held up in the sound system; closing the device
    // may wait for it as long, on the sound system's thread.
    DropQueued();
    AskToClose();
    return std::nullopt;
  }
  return std::max(now_ns + buffer_ns, played_out_ns);
}

void SinkProgramSide::PlayOut() {
  TakeReport(MonotonicNowNs());
  if ((!In<Playing>() && !In<Opening>()) || tone_held_) return;
  const std::int64_t sounded_ns = last_sent_ns_ + LatencyNs() + kPlayOutMarginNs;
  SleepUntil(sounded_ns);
  // An audio thread held up by a busy machine gets a little longer to
  // render the last change, and its buffer to sound; a device not open by
  // now is not waited for.
  const std::int64_t latest_ns = sounded_ns + kPlayOutGraceNs;
  while (const std::optional<std::int64_t> again_ns = PlayOutCheck(latest_ns)) {
    SleepUntil(*again_ns);
  }
}

// None once the last change has been heard, or the device is not open, or
// the grace is over.
std::optional<std::int64_t> SinkProgramSide::PlayOutCheck(std::int64_t latest_ns) {
  const std::int64_t now_ns = MonotonicNowNs();
  TakeReport(now_ns);
  if (!In<Playing>() || now_ns >= latest_ns) return std::nullopt;
  if (!AllQuiet()) return now_ns + 1'000'000;
  const std::int64_t heard_ns = hand_over_.quiet_handed_ns.load(std::memory_order_relaxed) +
                                LatencyNs() + kPlayOutMarginNs;
  if (now_ns >= heard_ns) return std::nullopt;
  return std::min(heard_ns, latest_ns);
}

bool SinkProgramSide::AllQuiet() const {
  return hand_over_.quiet_serial.load(std::memory_order_acquire) == sent_serial_;
}

std::int64_t SinkProgramSide::LatencyNs() const {
  return hand_over_.latency_ns.load(std::memory_order_relaxed);
}
