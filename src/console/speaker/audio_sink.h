#pragma once
// The speaker's edge onto the sound system: an SDL audio device at 48 kHz
// mono, whose audio thread takes the program's stamped changes from a
// lock-free queue, places each at the sample its time maps to and renders.
//
// Three threads meet here, and the insides (private/) are split by the one
// that owns each part: the program's side, on the program's thread, moves
// the device between opening, playing, rest and failure; the callback's
// side, on the thread the device calls back on, places and renders; the
// hand-over between them is the queue and a few atomics, each written by
// one side. The sound system's own thread opens and closes the device and
// only reports to the program's side (sound_system_worker.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct SinkHandOver;
class SinkCallbackSide;
class SinkProgramSide;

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
  std::int64_t LatencyNs() const;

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
  // Before a timed wait (an animation between its sounds), `wait_end_ns`
  // is when it ends. The disk and dummy drivers' device is held as before.
  // The speaker's own PipeWire stream, which rests by being made inactive,
  // rests a second after the last sound too, but only for what is left of
  // the wait, and is made active again kWakeAheadNs before the wait ends,
  // so that it plays by the time the sound that may follow is sent: made
  // active only by that sound, on a machine with every core busy, it lost
  // the first chirps of a handle. A wait too short to rest in before that
  // (under kWakeAheadNs + kLeastTimedRestNs from its start) is not woken
  // ahead of its end; the device rests in it only once it has stayed open
  // kWokenStaysNs after a wake ahead that no tone followed, and the next
  // sound opens it. Any other stream stays open until the next wait
  // without a time limit: closed and opened again between the credits'
  // handles, a PulseAudio stream now and then took longer to open than a
  // tone waits for it, or gave no buffer for a second after it opened. A
  // stream whose buffers are to change is opened again at once, while
  // nothing sounds, in a wait of kLeastTimedRestNs or more, so that the
  // open has the quiet to take its time.
  std::optional<std::int64_t> Idle(std::optional<std::int64_t> wait_end_ns = std::nullopt);
  // How long before a timed wait's end a device rested in it is opened
  // again: more than an open took on a machine with every core busy.
  static constexpr std::int64_t kWakeAheadNs = 300'000'000;
  // The least of a timed wait the device rests for.
  static constexpr std::int64_t kLeastTimedRestNs = 100'000'000;
  // How long a device woken ahead stays open when no sound follows: over
  // the end of the wait it was woken for and a short wait after it (the
  // any-key prompt's hidden line, after which the click comes).
  static constexpr std::int64_t kWokenStaysNs = kWakeAheadNs + 250'000'000;
  // Two timed waits this close in length are taken for the same wait of
  // an animation that goes round (see Idle).
  static constexpr std::int64_t kSameWaitNs = 20'000'000;
  // From the program's thread, before a regular exit: waits until the last
  // change sent has sounded, at most the latency and a few milliseconds from
  // its stamp, and a little more for an audio thread that is late, which
  // hands its last buffer over late: that buffer sounds a latency after.
  // A tone left on is not waited for, nor a device still opening when the
  // change should have sounded.
  void PlayOut();

 private:
  // Each owned by the thread it is named for, with what they share in the
  // hand-over between them (private/). The program's side goes first, as
  // it waits for the device to close, and with it the callbacks into the
  // callback's side.
  std::unique_ptr<SinkHandOver> hand_over_;
  std::unique_ptr<SinkCallbackSide> callback_side_;
  std::unique_ptr<SinkProgramSide> program_side_;
};
