#include "console/speaker/audio_sink.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "console/core/clock.h"
#include "console/speaker/driver_choice.h"
#include "console/speaker/quiet_sound_libraries.h"
#include "console/speaker/thread_priority.h"

namespace {

constexpr double kNominalNsPerSample = 1e9 / SpeakerRenderer::kSampleRateHz;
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

AudioSink::AudioThreadHold::AudioThreadHold(std::uint32_t device) : device_(device) {
  SDL_LockAudioDevice(device_);
}

AudioSink::AudioThreadHold::~AudioThreadHold() { SDL_UnlockAudioDevice(device_); }

AudioSink::AudioSink(AudioTap* tap, OpenOnly)
    : tap_(tap), clock_(SpeakerRenderer::kSampleRateHz, kLatencyNs) {}

std::unique_ptr<AudioSink> AudioSink::Open(AudioTap* tap) {
  auto sink = std::make_unique<AudioSink>(tap, OpenOnly{});
  try {
    sink->worker_ = std::make_unique<SoundSystemWorker>(
        SoundDeviceSpec{SpeakerRenderer::kSampleRateHz, &AudioSink::Fill, sink.get()});
  } catch (const std::system_error&) {
    return nullptr;  // no thread to spare: silent
  }
  sink->AskToOpen(MonotonicNowNs());
  return sink;
}

AudioSink::~AudioSink() {
  // A held audio thread is let go first: the close waits for it to end.
  if (In<Held>()) state_ = Playing{};
  // The device's audio thread calls into the sink until it is closed.
  worker_.reset();
}

// The first buffer after the rest starts the clock's map over, and places
// the change that woke the device.
void AudioSink::AskToOpen(std::int64_t now_ns, bool change_waits) {
  resync_.store(true, std::memory_order_release);
  raise_priority_.store(true, std::memory_order_release);
  // Until its report, the new device's buffers are not compared with what
  // is wanted.
  device_buffers_.store(kBuffersOwn, std::memory_order_relaxed);
  state_ = Opening{worker_->AskToOpen(), now_ns, change_waits};
}

void AudioSink::AskToClose() {
  worker_->AskToClose();
  device_ = 0;
  state_ = Shut{};
}

void AudioSink::TakeReport(std::int64_t now_ns) {
  if (!In<Opening>()) return;
  const Opening opening = std::get<Opening>(state_);
  const SoundSystemWorker::Report report = worker_->LastReport();
  if (report.request == opening.request) {
    if (report.outcome != SoundSystemWorker::Outcome::kOpened) {
      GiveUp(opening);
      return;
    }
    device_ = report.device.id;
    hold_at_rest_ = report.device.threadless_driver;
    device_buffers_.store(!report.device.server_stream ? kBuffersOwn
                          : report.device.long_buffers ? kBuffersLong
                                                       : kBuffersShort,
                          std::memory_order_relaxed);
    last_fill_ns_.store(now_ns, std::memory_order_relaxed);
    state_ = Playing{};
    return;
  }
  if (now_ns - opening.asked_ns < (opening.change_waits ? kOpenLimitNs : kRetryAfterNs)) return;
  // Should the open succeed after all, the device is closed again at once
  // rather than left playing silence.
  worker_->AskToClose();
  GiveUp(opening);
}

void AudioSink::GiveUp(const Opening& opening) {
  DropQueued();
  state_ = Failed{opening.asked_ns + kRetryAfterNs};
}

void AudioSink::DropQueued() {
  tone_held_.store(false, std::memory_order_relaxed);
  stop_generation_.fetch_add(1, std::memory_order_acq_rel);
}

void AudioSink::Send(std::int64_t stamped_ns, int freq_hz) {
  const std::int64_t now_ns = MonotonicNowNs();
  TakeReport(now_ns);
  // The audio thread has taken no buffer for a second while the program
  // sent changes (its server ended, or stopped answering), or SDL has lost
  // the device: the device is closed, as Idle does at a rest, and opened
  // again for the next sound.
  if (In<Playing>() &&
      (last_sent_ns_ - last_fill_ns_.load(std::memory_order_relaxed) > kStalledNs ||
       SoundDeviceLost(device_))) {
    DropQueued();
    AskToClose();
  }
  const bool sound_starts = !sounding_ && freq_hz != 0;
  sounding_ = freq_hz != 0;
  // A device rests, or is given up on, only once all is quiet: silence
  // changes nothing then.
  if (!In<Playing>() && !In<Opening>() && freq_hz == 0) return;
  // Nor is it opened in the middle of a sound, which would play cut.
  if (!In<Playing>() && !In<Opening>() && !sound_starts) return;
  if (In<Failed>() && now_ns < std::get<Failed>(state_).retry_ns) return;
  if (Opening* opening = std::get_if<Opening>(&state_); opening && !opening->change_waits) {
    opening->change_waits = true;
    opening->asked_ns = now_ns;
  }
  if (In<Shut>() || In<Failed>()) {
    AskToOpen(now_ns);
    // Opening the device again takes a few milliseconds, which the caller's
    // next wait does not see: the change counts from when it is sent.
    stamped_ns = now_ns;
  }
  stamped_ns = std::min(stamped_ns, now_ns);
  ++sent_serial_;
  last_sent_ns_ = now_ns;
  tone_held_.store(freq_hz != 0, std::memory_order_relaxed);
  const Change change{stamped_ns, freq_hz, stop_generation_.load(std::memory_order_acquire),
                      sent_serial_};
  // Full only when the audio thread has stopped taking changes for seconds;
  // better silence than a tone left on with its end lost.
  if (!changes_.Push(change)) Stop();
  // A held device is let go once the change is queued, so that its first
  // buffer places it, and starts the clock's map over.
  if (In<Held>()) {
    resync_.store(true, std::memory_order_release);
    last_fill_ns_.store(now_ns, std::memory_order_relaxed);
    state_ = Playing{};  // the hold ends
  }
}

void AudioSink::Stop() {
  sounding_ = false;
  DropQueued();
  TakeBackStderr();
}

std::optional<std::int64_t> AudioSink::Idle(bool timed_wait) {
  const std::int64_t now_ns = MonotonicNowNs();
  const std::int64_t buffer_ns = buffer_ns_.load(std::memory_order_relaxed);
  TakeReport(now_ns);
  if (const Opening* opening = std::get_if<Opening>(&state_)) {
    const std::int64_t limit_ns = opening->change_waits ? kOpenLimitNs : kRetryAfterNs;
    return std::min(opening->asked_ns + limit_ns, now_ns + buffer_ns);
  }
  if (!In<Playing>()) return std::nullopt;
  if (quiet_serial_.load(std::memory_order_acquire) == sent_serial_) {
    if (hold_at_rest_) {
      // Taken between two buffers: the audio thread stops at the next one,
      // and the stream runs dry after the silence already handed over.
      state_.emplace<Held>(device_);
      return std::nullopt;
    }
    if (timed_wait && resize_.exchange(false, std::memory_order_relaxed)) {
      AskToClose();
      AskToOpen(now_ns, /*change_waits=*/false);
      return now_ns + buffer_ns;
    }
    // A stream stays open through an animation's timed waits: made
    // inactive between two handles of the credits, the own PipeWire stream
    // lost a handle's first chirps with every core busy.
    if (timed_wait) return std::nullopt;
    // A stream whose buffers should change their length is closed as soon
    // as all is quiet, for the next sound to open one with the new length.
    const std::int64_t shut_ns =
        resize_.load(std::memory_order_relaxed) ? now_ns : last_sent_ns_ + kShutAfterNs;
    if (now_ns < shut_ns) return shut_ns;
    resize_.store(false, std::memory_order_relaxed);
    AskToClose();
    return std::nullopt;
  }
  // A held tone sounds until the next change, however long the wait.
  if (tone_held_.load(std::memory_order_relaxed)) return std::nullopt;
  // The last change plays out a latency after its stamp, and the buffer
  // holding it must come back first.
  const std::int64_t played_out_ns =
      last_sent_ns_ + latency_ns_.load(std::memory_order_relaxed) + 2 * buffer_ns;
  if (now_ns >= played_out_ns + kStalledNs) {
    // The audio thread is held up in the sound system; closing the device
    // may wait for it as long, on the sound system's thread.
    DropQueued();
    AskToClose();
    return std::nullopt;
  }
  return std::max(now_ns + buffer_ns, played_out_ns);
}

void AudioSink::PlayOut() {
  TakeReport(MonotonicNowNs());
  if ((!In<Playing>() && !In<Opening>()) || tone_held_.load(std::memory_order_relaxed)) return;
  const std::int64_t sounded_ns =
      last_sent_ns_ + latency_ns_.load(std::memory_order_relaxed) + kPlayOutMarginNs;
  SleepUntil(sounded_ns);
  // An audio thread held up by a busy machine gets a little longer to
  // render the last change, and its buffer to sound; a device not open by
  // now is not waited for.
  const std::int64_t latest_ns = sounded_ns + kPlayOutGraceNs;
  for (;;) {
    const std::int64_t now_ns = MonotonicNowNs();
    TakeReport(now_ns);
    if (!In<Playing>() || now_ns >= latest_ns) return;
    if (quiet_serial_.load(std::memory_order_acquire) == sent_serial_) {
      const std::int64_t heard_ns = quiet_handed_ns_.load(std::memory_order_relaxed) +
                                    latency_ns_.load(std::memory_order_relaxed) +
                                    kPlayOutMarginNs;
      if (now_ns >= heard_ns) return;
      SleepUntil(std::min(heard_ns, latest_ns));
      continue;
    }
    SleepUntil(now_ns + 1'000'000);
  }
}

void AudioSink::Fill(void* self, std::uint8_t* stream, int length_bytes) {
  static_cast<AudioSink*>(self)->Fill(
      std::span(reinterpret_cast<std::int16_t*>(stream),
                static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t)));
}

void AudioSink::Fill(std::span<std::int16_t> out) {
  const std::int64_t now_ns = MonotonicNowNs();
  if (raise_priority_.exchange(false, std::memory_order_acq_rel)) RaiseThisThreadToRealTime();
  last_fill_ns_.store(now_ns, std::memory_order_relaxed);
  if (resync_.exchange(false, std::memory_order_acq_rel)) {
    clock_.Resync();
    waking_ = true;
    woke_ns_ = now_ns;
    // A device that went away in the middle of a sound (its server ended)
    // left the rest of it, already worked out ahead, unplayed: the new
    // stream starts from silence, not from a stale piece of that sound.
    if (!renderer_.Quiet()) {
      renderer_.StartAfresh();
      run_open_ = false;
    }
  }
  const auto buffer_ns =
      static_cast<std::int64_t>(static_cast<double>(out.size()) * kNominalNsPerSample);
  buffer_ns_.store(buffer_ns, std::memory_order_relaxed);
  clock_.OnBuffer(now_ns, renderer_.RenderedSamples(), static_cast<int>(out.size()));
  // A buffer asked for later than the device's whole queue lasts (the
  // server's queue ran dry, or nearly) lengthens the buffers the next open
  // asks for, and a calm after it shortens them again: a device open
  // meanwhile is opened again at the next quiet.
  if (buffer_policy_.OnBuffer(now_ns, clock_.late_ns(), buffer_ns)) {
    SetServerBuffersLongUntil(buffer_policy_.LongUntilNs());
  }
  const int buffers = device_buffers_.load(std::memory_order_relaxed);
  const bool long_wanted = buffer_policy_.LongAt(now_ns) || ServerBuffersAlwaysLong();
  if (buffers != kBuffersOwn && (buffers == kBuffersLong) != long_wanted) {
    resize_.store(true, std::memory_order_relaxed);
  }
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
  if (renderer_.Quiet() && changes_.Front() == nullptr &&
      published_quiet_serial_ != taken_serial_) {
    published_quiet_serial_ = taken_serial_;
    quiet_handed_ns_.store(MonotonicNowNs(), std::memory_order_relaxed);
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
//
// A change that comes too late for its sample (the audio thread woke early,
// or the program's thread was held up) takes effect at the first sample it
// can: a sound that starts late keeps its length, a change within it
// lengthens the tone before it. Either way the latency grows by what it fell
// short, so that the next change is in time. That holds for a change the
// program's thread sent after its stamp, late from a wait on a busy
// machine, too: the latency grows until its waits' ends are in time.
double AudioSink::Place(const Change& change) {
  constexpr double kMostHeldUpNs = 100e6;
  // The change that woke the device sounds a buffer and a margin after the
  // device's first buffer at the earliest: placed earlier, it would start
  // in the stream's first samples, which PipeWire does not always play in
  // full. Its stamp is long past by then, and the changes after it follow
  // it, so it needs no more latency than that.
  // The guard bounds where the change sounds, not its stamp: a sound
  // started before the lead is learnt is already that much later.
  double mapped = clock_.SampleAt(change.stamped_ns);
  if (!clock_.LeadLearnt()) {
    mapped += std::max(0.0, static_cast<double>(kUnlearntLatencyNs - clock_.latency_ns())) /
              kNominalNsPerSample;
  }
  if (waking_) {
    const std::int64_t guard_ns = buffer_ns_.load(std::memory_order_relaxed) +
                                  static_cast<std::int64_t>(AudioClock::kStartMarginNs);
    mapped = std::max(mapped, clock_.SampleAt(woke_ns_ + guard_ns - clock_.latency_ns()));
  }
  double at = mapped;
  if (run_open_ && !renderer_.Quiet()) {
    const double follows = renderer_.LastScheduledSample() +
                           static_cast<double>(change.stamped_ns - run_stamp_ns_) /
                               kNominalNsPerSample;
    if ((mapped - follows) * kNominalNsPerSample < kMostHeldUpNs) at = follows;
  }
  if (at == mapped) run_unlearnt_ = !clock_.LeadLearnt();
  const double short_samples = renderer_.EarliestExactSample() - at;
  if (short_samples > 0 && !waking_) clock_.Grow(short_samples * kNominalNsPerSample);
  waking_ = false;
  run_open_ = true;
  run_stamp_ns_ = change.stamped_ns;
  return at;
}
