// The speaker on SDL's PulseAudio driver, pointed at a socket of the test's
// own that stands in for a server gone wrong: one that takes connections
// and never answers them, as a stopped server does, and one that hangs up
// on each at once, as where no server can start. The program's thread must
// never wait for either.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/core/clock.h"
#include "console/speaker/audio_sink.h"
#include "console/speaker/speaker.h"
#include "support/waits.h"

namespace {

namespace fs = std::filesystem;

// A call on the program's thread that waits for nothing takes well under
// this, however busy the machine; one that waits for the server takes as
// long as the test keeps it still.
constexpr std::int64_t kPromptNs = 150 * kNsPerMs;

// A listening socket in a folder of its own, which the sound libraries are
// pointed at. Connections it does not accept wait in its backlog, and are
// refused once it closes.
class FakeServer {
 public:
  enum class Manner { kSilent, kHangsUp };

  explicit FakeServer(Manner manner) : manner_(manner) {
    char pattern[] = "/tmp/tgp-fake-sound-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    const std::string path = directory_ + "/native";
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0) {
      return;
    }
    ready_ = true;
    // The sound libraries find the server and their own files here alone.
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
    setenv("PULSE_COOKIE", (directory_ + "/cookie").c_str(), 1);
    if (manner_ == Manner::kHangsUp) thread_ = std::thread([this] { HangUpOnEach(); });
  }

  ~FakeServer() {
    Close();
    for (const char* name : {"SDL_AUDIODRIVER", "PULSE_SERVER", "XDG_RUNTIME_DIR", "PULSE_COOKIE"}) {
      unsetenv(name);
    }
    std::error_code ignored;
    if (!directory_.empty()) fs::remove_all(directory_, ignored);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool Ready() const { return ready_; }

  // Refuses every connection from now on, and resets those waiting.
  void Close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
  }

  // When each connection came, for the server that hangs up.
  std::vector<std::int64_t> ConnectionTimes() const {
    const std::lock_guard lock(mutex_);
    return connection_ns_;
  }

 private:
  void HangUpOnEach() {
    while (!stop_) {
      pollfd ready{listen_fd_, POLLIN, 0};
      if (poll(&ready, 1, 10) <= 0) continue;
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        const std::lock_guard lock(mutex_);
        connection_ns_.push_back(MonotonicNowNs());
      }
      close(fd);
    }
  }

  Manner manner_;
  std::string directory_;
  int listen_fd_ = -1;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::int64_t> connection_ns_;
};

// How long `call` took on this thread.
std::int64_t TimeNs(const std::function<void()>& call) {
  const std::int64_t start_ns = MonotonicNowNs();
  call();
  return MonotonicNowNs() - start_ns;
}

// Every call the program makes, the way out's among them, with the sound
// system held up in its start by a server that never answers.
TEST(SpeakerOnAServerThatNeverAnswers, NoCallWaitsForIt) {
  FakeServer server(FakeServer::Manner::kSilent);
  ASSERT_TRUE(server.Ready());
  std::unique_ptr<Speaker> speaker;
  EXPECT_LT(TimeNs([&] { speaker = Speaker::Open(); }), kPromptNs) << "Open";
  ASSERT_NE(speaker, nullptr);
  struct Step {
    const char* name;
    std::function<void()> call;
  };
  const Step steps[] = {
      {"ToneOn", [&] { speaker->ToneOn(2000); }},
      {"ToneOff", [&] { speaker->ToneOff(); }},
      {"Idle", [&] { speaker->Idle(); }},
      {"PlayOut", [&] { speaker->PlayOut(); }},
      {"Stop", [&] { speaker->Stop(); }},
  };
  // Within the time an open is waited for, then after it, and after the
  // next try is due.
  for (const int after_ms : {0, 400, 1100}) {
    SleepMs(after_ms);
    for (const Step& step : steps) {
      EXPECT_LT(TimeNs(step.call), kPromptNs) << step.name << " " << after_ms << " ms on";
    }
  }
  // Once the last open asked for has been given up, Idle has nothing more
  // to look at: the program may wait without a time limit.
  SleepMs(static_cast<int>(AudioSink::kOpenLimitNs / kNsPerMs) + 100);
  EXPECT_FALSE(speaker->Idle().has_value());
  // The sound system's thread is let go, for the speaker to be destroyed.
  server.Close();
}

// While the open is held up, the program's own standard error is its own:
// a message written meanwhile, by the program or by a companion that
// inherits it, reaches it.
TEST(SpeakerOnAServerThatNeverAnswers, LeavesStandardErrorToTheProgram) {
  FakeServer server(FakeServer::Manner::kSilent);
  ASSERT_TRUE(server.Ready());
  char path[] = "/tmp/speaker-stderr-XXXXXX";
  const int capture_fd = mkstemp(path);
  ASSERT_GE(capture_fd, 0);
  const int saved_fd = dup(STDERR_FILENO);
  dup2(capture_fd, STDERR_FILENO);
  {
    std::unique_ptr<Speaker> speaker = Speaker::Open();
    speaker->ToneOn(2000);
    SleepMs(100);  // the sound system's thread is in the server's hands by now
    constexpr char kLine[] = "the program's own line\n";
    const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    EXPECT_EQ(written, static_cast<ssize_t>(sizeof kLine - 1));
    server.Close();
  }
  dup2(saved_fd, STDERR_FILENO);
  close(saved_fd);
  close(capture_fd);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  EXPECT_EQ(text, "the program's own line\n");
}

// A server that hangs up on every connection: the open fails each time.
// Tones keep coming, every 20 ms for over three seconds, and a new try
// comes at most once a second, counted from the one before; but it comes.
TEST(SpeakerOnAServerThatHangsUp, TonesTryAgainAtMostOnceASecond) {
  FakeServer server(FakeServer::Manner::kHangsUp);
  ASSERT_TRUE(server.Ready());
  std::unique_ptr<Speaker> speaker = Speaker::Open();
  const std::int64_t end_ns = MonotonicNowNs() + 3300 * kNsPerMs;
  while (MonotonicNowNs() < end_ns) {
    speaker->ToneOn(2000);
    SleepMs(10);
    speaker->ToneOff();
    SleepMs(10);
  }
  SleepMs(200);
  speaker.reset();
  server.Close();

  // The tries, as runs of connections (the sound libraries may connect more
  // than once in one try) with less than half a second between them.
  const std::vector<std::int64_t> times = server.ConnectionTimes();
  ASSERT_FALSE(times.empty()) << "the sound system never tried the server";
  std::vector<std::int64_t> tries{times.front()};
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] > 500 * kNsPerMs) tries.push_back(times[i]);
  }
  EXPECT_GE(tries.size(), 2u) << "a later tone never tried again";
  EXPECT_LE(tries.size(), 4u);
  for (std::size_t i = 1; i < tries.size(); ++i) {
    EXPECT_GE(tries[i] - tries[i - 1], AudioSink::kRetryAfterNs - 50 * kNsPerMs)
        << "try " << i + 1 << " came too soon";
  }
}

}  // namespace
