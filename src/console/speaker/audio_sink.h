#pragma once
// The speaker's edge onto the sound system: an SDL audio device at 48 kHz
// mono, whose audio thread takes the program's stamped changes from a
// lock-free queue, places each at the sample its time maps to and renders.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "console/speaker/audio_clock.h"
#include "console/speaker/buffer_policy.h"
#include "console/speaker/sound_system_worker.h"
#include "console/speaker/speaker_renderer.h"
#include "console/speaker/spsc_queue.h"

// Sees what the audio thread renders, for measuring; called on that thread.
class AudioTap {
 public:
  virtual ~AudioTap() = default;
  // A change, stamped at `stamped_ns`, placed at `at_sample`.
  virtual void OnChange(std::int64_t stamped_ns, int freq_hz, double at_sample) = 0;
  // A buffer handed to the device at `callback_ns`.
  virtual void OnBuffer(std::span<const std::int16_t> samples, std::int64_t first_sample,
                        std::int64_t callback_ns) = 0;
};

class AudioSink {
 public:
  // The time from a change's stamp to its sound is learnt for each device
  // (audio_clock.h): how far ahead of its sound the device asks for a
  // buffer, one buffer, and a margin that starts at 2 ms and grows each
  // time a change comes too late for its sample, by as much, up to 20 ms
  // more. This is the least, before anything is learnt.
  static constexpr std::int64_t kLatencyNs = 5'000'000;
  // Until the device's lead is learnt, in the first 100 ms after its first
  // start: what the deepest queue seen needs (ALSA through its PulseAudio
  // plugin asks about 31 ms ahead, for a latency of 45 ms), with room.
  static constexpr std::int64_t kUnlearntLatencyNs = 60'000'000;
  // The longest buffer any driver is asked for (driver_choice.h): 40 ms,
  // on the drivers that play to no one.
  static constexpr int kMostBufferSamples = 1920;
  // How long a device that is shut at rest (see Idle) stays open after the
  // last change, so that keys in quick succession do not reopen it each time.
  static constexpr std::int64_t kShutAfterNs = 1'000'000'000;

  // How long changes sent while the device opens wait for it: an open
  // takes a few milliseconds, tens on ALSA. One that takes longer (a sound
  // server that does not answer) goes on without the program: what was
  // sent for it is dropped, and the speaker is silent until a later tone
  // finds the device open.
  static constexpr std::int64_t kOpenLimitNs = 300'000'000;
  // While the device cannot be opened, a tone tries again at most this
  // often, counted from the start of the last try.
  static constexpr std::int64_t kRetryAfterNs = 1'000'000'000;
  // An audio thread that has rendered nothing for this long after a change
  // was due (its server stopped while the device was open), or while the
  // program sent changes, has its device closed, as at a rest; the next
  // sound opens it again.
  static constexpr std::int64_t kStalledNs = 1'000'000'000;

  // The time from a change's stamp to its sound now in force.
  std::int64_t LatencyNs() const { return latency_ns_.load(std::memory_order_relaxed); }

  // Starts opening the sound device on the sound system's own thread
  // (sound_system_worker.h) and returns at once: changes sent meanwhile
  // play once it is open. Null only when that thread cannot be started.
  // Nothing that SDL or the sound libraries print reaches the program's
  // standard error.
  static std::unique_ptr<AudioSink> Open(AudioTap* tap = nullptr);

  class OpenOnly {
    friend class AudioSink;
    OpenOnly() = default;
  };
  AudioSink(AudioTap* tap, OpenOnly);
  // Waits for the sound system's thread to close the device and end, as
  // long as that takes: the program itself never destroys its sink, since
  // it always ends by _exit.
  ~AudioSink();
  AudioSink(const AudioSink&) = delete;
  AudioSink& operator=(const AudioSink&) = delete;

  // From the program's thread only: `freq_hz` from `stamped_ns` on, 0 for
  // silence. A stamp in the past (never one to come) is where the change
  // belongs: it is placed there if the device has not yet asked for that
  // sample, and otherwise at the first one it can (see Place). Never waits
  // for the sound system: a tone that finds the device shut asks for it to
  // be opened, and plays once it is.
  void Send(std::int64_t stamped_ns, int freq_hz);
  // From the program's thread: silence within one buffer, dropping every
  // change sent before. It only counts the Stop, for the audio thread to
  // see at its next buffer, and waits for nothing, so that a way out that
  // silences the speaker before it puts the terminal back never waits on
  // the audio thread, whatever that thread or the device is doing. It gives
  // back standard error if the sound system has the process's muted (see
  // quiet_sound_libraries.h), for the message or companion that follows.
  void Stop();
  // From the program's thread, before it waits without a time limit: once
  // the audio thread has rendered every change sent and the silence after
  // the last, the device rests, so that nothing in the process wakes while
  // nothing sounds; the next Send wakes it. Returns when to call again if it
  // cannot rest yet but will once the last change has played out.
  //
  // SDL's audio thread runs on while a device is paused, so a device rests
  // in one of two ways. On the disk and dummy drivers, which have no other
  // thread, the audio thread is held at its next buffer, and let go by the
  // next Send. On every other driver (PulseAudio's stream thread goes on
  // with the stream, ALSA's hot-plug thread polls ten times a second) the
  // device is closed and the sound system shut down on the sound system's
  // thread, once nothing has been sent for kShutAfterNs, and the next Send
  // opens it again, in about 3 ms on PulseAudio.
  //
  // While the device opens, the sound system's thread cannot wake the
  // program, so Idle asks to be called again within a buffer, until the
  // open is done or kOpenLimitNs has passed.
  //
  // Before a timed wait (an animation between its sounds, `timed_wait`)
  // only the disk and dummy drivers' device is held, which costs no new
  // stream. Any other stream stays open until the next wait without a time
  // limit: opened again after a rest, on a machine with every core busy, it
  // took longer than a sound waits for it, and the sound was lost. A stream
  // whose buffers are to change is opened again at once, while nothing
  // sounds, so that the open has the quiet to take its time.
  std::optional<std::int64_t> Idle(bool timed_wait = false);
  // From the program's thread, before a regular exit: waits until the last
  // change sent has sounded, at most the latency and a few milliseconds from
  // its stamp, and a little more for an audio thread that is late, which
  // hands its last buffer over late: that buffer sounds a latency after.
  // A tone left on is not waited for, nor a device still opening when the
  // change should have sounded.
  void PlayOut();

 private:
  struct Change {
    std::int64_t stamped_ns;
    int freq_hz;
    std::uint32_t generation;  // the count of drops (Stop among them) when it was sent
    std::uint32_t serial;      // counts the changes sent
  };

  // Keeps the device's audio thread at its next buffer for as long as it
  // lives: SDL's audio thread takes the device's lock around every buffer
  // it asks for, so while the program's thread holds that lock the audio
  // thread sleeps and nothing in the process wakes. The lock stays held
  // from one of the program's calls to a later one, which SDL allows as
  // long as the thread that took it lets it go; only the program's thread
  // does either, and only by making and ending a hold.
  class AudioThreadHold {
   public:
    explicit AudioThreadHold(std::uint32_t device);
    ~AudioThreadHold();
    AudioThreadHold(const AudioThreadHold&) = delete;
    AudioThreadHold& operator=(const AudioThreadHold&) = delete;

   private:
    std::uint32_t device_;
  };

  // Where the device stands between the program's calls (see Idle). The
  // hold lives in the held state alone, so that leaving that state, however
  // it is left, lets the audio thread go.
  struct Opening {  // asked for; the changes sent wait in the queue for it
    std::uint32_t request;
    std::int64_t asked_ns;  // or since the first change waits, when none did at first
    // A change waits for it: kOpenLimitNs bounds the wait. An open asked for
    // while nothing sounds (new buffers, see Idle) has kRetryAfterNs until
    // a change comes.
    bool change_waits = true;
  };
  struct Playing {};  // open, its audio thread taking changes and rendering
  struct Held {       // at rest on the disk and dummy drivers: open, its thread held
    explicit Held(std::uint32_t device) : hold(device) {}
    AudioThreadHold hold;
  };
  struct Shut {};    // at rest on the other drivers: closed, the next Send opens it
  struct Failed {    // could not be opened, or not in time; silent meanwhile
    std::int64_t retry_ns;  // from then on the next tone asks again
  };
  template <typename State>
  bool In() const {
    return std::holds_alternative<State>(state_);
  }

  void AskToOpen(std::int64_t now_ns, bool change_waits = true);
  // What the sound system's thread has done with the open asked for:
  // Playing once the device is open, Failed once it cannot be, or once it
  // has taken longer than kOpenLimitNs.
  void TakeReport(std::int64_t now_ns);
  void GiveUp(const Opening& opening);
  void AskToClose();
  // Drops every change sent so far, at the audio thread's next buffer.
  void DropQueued();

  static void Fill(void* self, std::uint8_t* stream, int length_bytes);
  void Fill(std::span<std::int16_t> out);
  double Place(const Change& change);

  AudioTap* tap_;
  // Opens and closes the device; made once the sink is in place, since
  // the device's audio thread calls into it.
  std::unique_ptr<SoundSystemWorker> worker_;
  std::uint32_t device_ = 0;  // while Playing or Held
  bool hold_at_rest_ = false;  // held rather than shut (see Idle)
  SpscQueue<Change, 1024> changes_;
  std::atomic<std::uint32_t> stop_generation_{0};
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
  // The serial of the last change the audio thread took, published once it
  // has rendered that change and the output has come to rest after it.
  std::atomic<std::uint32_t> quiet_serial_{0};
  // When the buffer that brought the output to rest after that change was
  // handed to the device: its last sound plays a latency after.
  std::atomic<std::int64_t> quiet_handed_ns_{0};
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);
  // Set before the device wakes, so that its first buffer after the rest
  // restarts the clock's map.
  std::atomic<bool> resync_{false};
  std::atomic<bool> tone_held_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
  // The clock's latency, for the program's thread.
  std::atomic<std::int64_t> latency_ns_{kUnlearntLatencyNs};
  static_assert(std::atomic<std::int64_t>::is_always_lock_free);
  // The length of the device's buffers, as the audio thread last saw them.
  std::atomic<std::int64_t> buffer_ns_{std::int64_t{kMostBufferSamples} * 1'000'000'000 /
                                       SpeakerRenderer::kSampleRateHz};
  // Set at each open, for the audio thread to raise its priority at its
  // first buffer (thread_priority.h).
  std::atomic<bool> raise_priority_{false};
  // Set by the audio thread when the stream's buffers should change their
  // length (buffer_policy.h): the device is closed at the next quiet, and
  // opened again with the buffers chosen (driver_choice.h).
  std::atomic<bool> resize_{false};
  // The buffers of the device open: a server's stream's, short or long, or
  // another driver's own, which no policy changes. Set as it opens.
  static constexpr int kBuffersOwn = 0;
  static constexpr int kBuffersShort = 1;
  static constexpr int kBuffersLong = 2;
  std::atomic<int> device_buffers_{kBuffersOwn};

  // When the audio thread last took a buffer; set too as the device opens
  // or wakes, before it does.
  std::atomic<std::int64_t> last_fill_ns_{0};

  // The program thread's own.
  bool sounding_ = false;  // the last change sent was a tone
  std::uint32_t sent_serial_ = 0;
  std::int64_t last_sent_ns_ = 0;
  std::variant<Opening, Playing, Held, Shut, Failed> state_{Failed{}};

  // The audio thread's own.
  std::uint32_t seen_generation_ = 0;
  std::uint32_t taken_serial_ = 0;
  std::uint32_t published_quiet_serial_ = 0;
  // The last change placed, while a sound it belongs to is still going on:
  // the next change follows it by their stamps' difference.
  bool run_open_ = false;
  std::int64_t run_stamp_ns_ = 0;
  bool run_unlearnt_ = false;  // the sound started before the lead was learnt
  // The first change after the device woke, which was sent before its
  // first buffer: late for its sample by the time the wake took, which no
  // latency could cover.
  bool waking_ = false;
  BufferPolicy buffer_policy_;
  std::int64_t woke_ns_ = 0;  // the time of that first buffer
  SpeakerRenderer renderer_;
  AudioClock clock_;
};
