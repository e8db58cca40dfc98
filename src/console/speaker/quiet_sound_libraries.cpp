#include "console/speaker/quiet_sound_libraries.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace {

void DiscardSdlLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA prints its errors (no card, no configuration) straight to standard
// error unless given a handler. SDL loads the library at run time, so the
// handler goes in through the same shared library, and it stays loaded.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void DiscardAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietenAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler != nullptr) set_handler(&DiscardAlsaError);
}

void CloseFrom(int first_fd) {
  if (close_range(static_cast<unsigned>(first_fd), ~0U, 0) == 0) return;
  rlimit limit{};
  const rlim_t last =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, 65536) : 1024;
  for (rlim_t fd = static_cast<rlim_t>(first_fd); fd < last; ++fd) close(static_cast<int>(fd));
}

// The saved copy of standard error while a StderrMuted has the whole
// process's, which TakeBackStderr may give back first. Only the calls that
// swap the descriptors are made under the lock.
constinit std::mutex process_mute_lock;
constinit int process_mute_saved_fd = -1;

// A thread's own descriptors: its mute touches nobody else's.
thread_local constinit bool thread_has_own_descriptors = false;

int Mute() {
  const int saved_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_fd >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  if (null_fd >= 0) close(null_fd);
  return saved_fd;
}

void Unmute(int saved_fd) {
  if (saved_fd < 0) return;
  dup2(saved_fd, STDERR_FILENO);
  close(saved_fd);
}

}  // namespace

void QuietenSoundLibraries() {
  // Without this hint SDL takes over SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_LogSetOutputFunction(&DiscardSdlLog, nullptr);
  QuietenAlsa();
}

void GiveThreadOwnDescriptors() {
  if (unshare(CLONE_FILES) != 0) return;
  // What is left above standard error are copies of the program's own
  // descriptors; closing them here closes nothing of the program's.
  CloseFrom(STDERR_FILENO + 1);
  thread_has_own_descriptors = true;
}

StderrMuted::StderrMuted() {
  if (thread_has_own_descriptors) {
    saved_fd_ = Mute();
    return;
  }
  const std::lock_guard lock(process_mute_lock);
  process_mute_saved_fd = Mute();
}

StderrMuted::~StderrMuted() {
  if (thread_has_own_descriptors) {
    Unmute(saved_fd_);
    return;
  }
  const std::lock_guard lock(process_mute_lock);
  Unmute(process_mute_saved_fd);
  process_mute_saved_fd = -1;
}

void TakeBackStderr() {
  const std::lock_guard lock(process_mute_lock);
  Unmute(process_mute_saved_fd);
  process_mute_saved_fd = -1;
}
