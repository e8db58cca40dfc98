#include "console/speaker/sound_system_worker.h"

#include <pthread.h>
#include <signal.h>

#include "console/speaker/quiet_sound_libraries.h"

namespace {

constexpr std::uint32_t kKindBits = 2;
constexpr std::uint32_t kKindMask = (1U << kKindBits) - 1;

// Every signal blocked on the calling thread while it lives, for a thread
// started meanwhile to inherit.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

SoundSystemWorker::SoundSystemWorker(const SoundDeviceSpec& spec) : spec_(spec) {
  const AllSignalsBlocked blocked;
  thread_ = std::thread([this] { Run(); });
}

SoundSystemWorker::~SoundSystemWorker() {
  Ask(Kind::kEnd);
  thread_.join();
}

std::uint32_t SoundSystemWorker::Ask(Kind kind) {
  ++asked_;
  // The serial makes two requests of the same kind differ, so the wait in Run sees a change: a
  // first open is 5 (1 << 2 | 1), a second 9.
  const std::uint32_t request = (asked_ << kKindBits) | static_cast<std::uint32_t>(kind);
  request_.store(request, std::memory_order_release);
  request_.notify_one();
  return request;
}

SoundSystemWorker::Report SoundSystemWorker::LastReport() const {
  const std::uint64_t packed = report_.load(std::memory_order_acquire);
  Report report;
  report.request = static_cast<std::uint32_t>(packed >> 32);
  report.device.id = static_cast<std::uint32_t>((packed >> 16) & 0xFFFF);
  report.device.threadless_driver = ((packed >> 8) & 1) != 0;
  report.device.server_stream = ((packed >> 9) & 1) != 0;
  report.device.long_buffers = ((packed >> 10) & 1) != 0;
  report.device.own_stream = ((packed >> 11) & 1) != 0;
  report.outcome = static_cast<Outcome>(packed & 0xFF);
  return report;
}

void SoundSystemWorker::Publish(std::uint32_t request, Outcome outcome,
                                const OpenedDevice& device) {
  const std::uint64_t packed = std::uint64_t{request} << 32 |
                               std::uint64_t{device.id & 0xFFFF} << 16 |
                               std::uint64_t{device.threadless_driver} << 8 |
                               std::uint64_t{device.server_stream} << 9 |
                               std::uint64_t{device.long_buffers} << 10 |
                               std::uint64_t{device.own_stream} << 11 |
                               static_cast<std::uint64_t>(outcome);
  report_.store(packed, std::memory_order_release);
}

void SoundSystemWorker::Run() {
  // Named for whoever looks at the process's threads: it opens and closes
  // the device. The threads a sound library starts from it take the name
  // too (PipeWire's data thread among them).
  pthread_setname_np(pthread_self(), "tgp-sound");
  GiveThreadOwnDescriptors();
  QuietenSoundLibraries();
  OpenedDevice device;
  std::uint32_t taken = 0;
  for (;;) {
    request_.wait(taken, std::memory_order_acquire);
    taken = request_.load(std::memory_order_acquire);
    const auto kind = static_cast<Kind>(taken & kKindMask);
    if (kind == Kind::kOpen) {
      const StderrMuted muted;
      // The program asks to open only a device it has closed, or given up
      // on: a device still open here is one whose close this open took
      // over before it was done (the program found it stalled, and its
      // server may have ended), so it is closed first.
      if (device.id != 0) CloseSoundDevice(device.id);
      device = OpenSoundDevice(spec_);
      Publish(taken, device.id != 0 ? Outcome::kOpened : Outcome::kFailed, device);
      continue;
    }
    if (device.id != 0) {
      const StderrMuted muted;
      CloseSoundDevice(device.id);
      device = {};
    }
    if (kind == Kind::kEnd) {
      const StderrMuted muted;
      ShutSoundSystem();
      return;
    }
    Publish(taken, Outcome::kClosed, device);
  }
}
