#pragma once
// The sink's side on the program's thread: where the device stands
// (opening, playing, held or shut at rest, failed), as a state machine
// moved by the program's calls and by the sound system's thread's reports
// (sound_system_worker.h), and what the program has sent. It hands changes
// to the callback's side and reads back what that side has done through
// the hand-over (sink_hand_over.h) alone. AudioSink's calls are this
// side's (audio_sink.h says what each does).

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "console/speaker/private/sink_hand_over.h"
#include "console/speaker/sound_system_worker.h"

class SinkProgramSide {
 public:
  explicit SinkProgramSide(SinkHandOver& hand_over);
  // Lets a held callback go, then waits for the sound system's thread to
  // close the device and end.
  ~SinkProgramSide();
  SinkProgramSide(const SinkProgramSide&) = delete;
  SinkProgramSide& operator=(const SinkProgramSide&) = delete;

  // Starts the sound system's thread, whose device calls back into `spec`,
  // and asks it to open the device. Throws std::system_error when the
  // thread cannot be started.
  void Start(const SoundDeviceSpec& spec);

  void Send(std::int64_t stamped_ns, int freq_hz);
  void Stop();
  std::optional<std::int64_t> Idle(std::optional<std::int64_t> wait_end_ns);
  void PlayOut();

 private:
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

  // Where the device stands between the program's calls (see
  // AudioSink::Idle). The hold lives in the held state alone, so that
  // leaving that state, however it is left, lets the audio thread go.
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

  // The moves between the states.
  void AskToOpen(std::int64_t now_ns, bool change_waits = true);
  // What the sound system's thread has done with the open asked for:
  // Playing once the device is open, Failed once it cannot be, or once it
  // has taken longer than its limit.
  void TakeReport(std::int64_t now_ns);
  void Opened(const OpenedDevice& device, std::int64_t now_ns);
  void GiveUp(const Opening& opening);
  void AskToClose();
  // Drops every change sent so far, at the callback's next buffer.
  void DropQueued();

  // Send's steps.
  void CloseIfStalled();
  bool TakesChange(bool sound_starts, std::int64_t now_ns) const;
  bool OpenForChange(std::int64_t now_ns);
  void Queue(std::int64_t stamped_ns, int freq_hz, std::int64_t now_ns);
  void LetGoIfHeld(std::int64_t now_ns);

  // Idle's steps.
  void NoteTimedWait(std::int64_t now_ns, std::int64_t wait_end_ns);
  std::optional<std::int64_t> RestWhenQuiet(std::int64_t now_ns, std::int64_t buffer_ns,
                                            std::optional<std::int64_t> wait_end_ns);
  std::optional<std::int64_t> RestInTimedWait(std::int64_t now_ns, std::int64_t buffer_ns,
                                              std::int64_t wait_end_ns);
  // In a timed wait ending at `wait_end_ns`, with the device shut: opens it
  // kWakeAheadNs before the end of a wait long enough, and returns when to
  // call again.
  std::optional<std::int64_t> WakeAhead(std::int64_t now_ns, std::int64_t wait_end_ns);
  // Before a rest: a wake ahead that no sound has followed since is noted,
  // for the same wait not to be woken ahead of again.
  void NoteMissedWake();
  std::optional<std::int64_t> ShutWhenDue(std::int64_t now_ns);
  std::optional<std::int64_t> AwaitPlayOut(std::int64_t now_ns, std::int64_t buffer_ns);

  // PlayOut's step: when to look again, if at all.
  std::optional<std::int64_t> PlayOutCheck(std::int64_t latest_ns);

  // The callback has rendered every change sent, and the silence after.
  bool AllQuiet() const;
  std::int64_t LatencyNs() const;

  SinkHandOver& hand_over_;
  // Opens and closes the device.
  std::unique_ptr<SoundSystemWorker> worker_;
  std::variant<Opening, Playing, Held, Shut, Failed> state_{Failed{}};
  std::uint32_t device_ = 0;   // while Playing or Held
  bool hold_at_rest_ = false;  // held rather than shut (see AudioSink::Idle)
  bool rests_in_timed_waits_ = false;  // the own PipeWire stream (see AudioSink::Idle)
  bool sounding_ = false;      // the last change sent was a tone
  bool tone_held_ = false;     // the last change queued was a tone, not dropped since
  std::uint32_t sent_serial_ = 0;
  std::int64_t last_sent_ns_ = 0;
  // The timed wait Idle last saw, and whether it is long enough for a
  // rest and a wake ahead of its end (see AudioSink::Idle).
  std::int64_t timed_wait_end_ns_ = 0;
  bool timed_wait_long_ = false;
  std::int64_t timed_wait_ns_ = 0;  // its length, as first seen
  std::int64_t woke_ahead_ns_ = 0;  // when the device was last opened ahead of a wait's end
  // The length of the wait it was woken for, until a sound follows; and
  // that of the last wait after which no sound followed, until a sound
  // finds the device shut. 0 for none: no wait that long is woken ahead of.
  std::int64_t woken_for_wait_ns_ = 0;
  std::int64_t missed_wait_ns_ = 0;
};
