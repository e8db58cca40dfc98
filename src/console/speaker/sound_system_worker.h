#pragma once
// The one thread that starts and shuts down SDL's sound system and opens
// and closes its device (sound_device.h). A sound server that stops
// answering holds this thread in SDL for as long as it keeps still; the
// program's thread only leaves requests and reads reports, and never waits
// for it, so that keys, drawing, waits and signals go on meanwhile.
//
// Every signal is blocked on this thread and on those the sound system
// starts from it (SDL's audio thread among them): a signal for the process
// waits for the program's own wait.

#include <atomic>
#include <cstdint>
#include <thread>

#include "console/speaker/sound_device.h"

class SoundSystemWorker {
 public:
  enum class Outcome : std::uint8_t { kNone, kOpened, kFailed, kClosed };
  struct Report {
    std::uint32_t request = 0;  // the one it answers, as returned by Ask...
    Outcome outcome = Outcome::kNone;
    OpenedDevice device;  // while kOpened
  };

  // Starts the thread, and returns at once.
  explicit SoundSystemWorker(const SoundDeviceSpec& spec);
  // Closes the device and shuts the sound system down, then ends the
  // thread: waits for all of it, however long the sound system takes.
  ~SoundSystemWorker();
  SoundSystemWorker(const SoundSystemWorker&) = delete;
  SoundSystemWorker& operator=(const SoundSystemWorker&) = delete;

  // From the program's thread only; each returns its request, never 0. The
  // thread takes up the latest request once it is done with the one under
  // way: an open the program gave up on, finished after all, is closed
  // again at once when a close came after it, and a close that an open
  // came after is still made before that open.
  std::uint32_t AskToOpen() { return Ask(Kind::kOpen); }
  std::uint32_t AskToClose() { return Ask(Kind::kClose); }
  // The last request the thread has finished.
  Report LastReport() const;

 private:
  enum class Kind : std::uint32_t { kOpen = 1, kClose, kEnd };  // never 0: no request
  std::uint32_t Ask(Kind kind);
  void Run();
  void Publish(std::uint32_t request, Outcome outcome, const OpenedDevice& device);

  const SoundDeviceSpec spec_;
  // A serial with the kind in its low two bits, from the program's thread.
  std::atomic<std::uint32_t> request_{0};
  std::uint32_t asked_ = 0;  // the program thread's count of requests
  // A report packed whole, so that the program's thread reads one or the
  // next, never half of each: the request in the high half, the device's
  // id (SDL numbers open devices from 1, a few at most) and the outcome
  // below.
  std::atomic<std::uint64_t> report_{0};
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
  std::thread thread_;
};
