/*
 * Runs one program on a pseudo-terminal in a temporary folder of its own, types to it and records
 * what it writes with arrival times. The constructor forks the child and then starts a reader
 * thread, which alone reads the master side, appends each chunk to log_ and wakes whoever waits on
 * arrived_. mutex_ guards log_ and stop_reading_, so the waiting and querying methods take it
 * before they look. WaitExit reaps the child and sets reaped_; otherwise the destructor kills it.
 * The free functions at the end read the benchmarks' command lines and format thread times.
 */
#include "pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

constexpr unsigned short kColumns = 80;
constexpr unsigned short kRows = 25;

std::string MakeWorkDir() {
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tgp-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory: " +
                             std::string(std::strerror(errno)));
  }
  return pattern;
}

Clock::time_point Deadline(double timeout_ms) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double, std::milli>(timeout_ms));
}

}  // namespace

PtySession::PtySession(const SessionOptions& options) : work_dir_(MakeWorkDir()) {
  std::vector<std::pair<std::string, std::string>> environment = {
      {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"SDL_AUDIODRIVER", "dummy"}};
  // The caller's settings go after the defaults because the child applies them in order and the
  // last one wins: an empty SDL_AUDIODRIVER here removes the "dummy" set above.
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());

  winsize window{};
  window.ws_col = kColumns;
  window.ws_row = kRows;
  start_time_ = Clock::now();
  pid_ = forkpty(&master_fd_, nullptr, nullptr, &window);
  if (pid_ < 0) throw std::runtime_error("forkpty failed: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    // setenv may allocate, which is unsafe after a fork only while other
    // threads run; the benchmarks run one session at a time, so none does.
    unsetenv("LC_ALL");
    // An empty value leaves the variable unset, as a user who never set it.
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (chdir(work_dir_.c_str()) != 0) _exit(126);
    execl(options.program.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
    // The child's stderr is the pseudo-terminal by now, so this message arrives in the session's
    // log as program output.
    std::fprintf(stderr, "cannot run %s: %s\n", options.program.c_str(), std::strerror(errno));
    _exit(127);
  }
  // Started only after the fork and only in the parent; the child has left through execl or _exit.
  reader_ = std::thread([this] { ReadLoop(); });
}

PtySession::~PtySession() {
  // Once the child is reaped its pid may belong to another process, so it must not be signalled
  // again.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  {
    std::lock_guard lock(mutex_);
    stop_reading_ = true;
  }
  // The reader must be gone before the descriptor is closed, or it could poll a number that has
  // since been reused.
  reader_.join();
  close(master_fd_);
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(work_dir_, ignored);
}

void PtySession::ReadLoop() {
  std::string buffer(1 << 16, '\0');
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_reading_) return;
    }
    pollfd ready{master_fd_, POLLIN, 0};
    // The 20 ms limit lets the loop see stop_reading_ even when the program is silent, which
    // bounds the join in the destructor.
    if (poll(&ready, 1, 20) <= 0) continue;
    ssize_t count = read(master_fd_, buffer.data(), buffer.size());
    // Stamped before the lock is taken, so waiting for another thread does not count as the
    // program's latency.
    Clock::time_point arrival = Clock::now();
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      return;  // the program has closed its side
    }
    std::string replies;
    {
      std::lock_guard lock(mutex_);
      log_.Append(arrival, std::string_view(buffer.data(), static_cast<std::size_t>(count)));
      replies = log_.TakeReplies();
    }
    arrived_.notify_all();
    // Written outside the lock, so a slow write does not hold up threads that need the log.
    if (!replies.empty() && write(master_fd_, replies.data(), replies.size()) < 0) return;
  }
}

Clock::time_point PtySession::Send(std::string_view bytes) {
  // Taken before the write, so latencies measured from it include the time spent handing over the
  // bytes.
  Clock::time_point sent = Clock::now();
  if (write(master_fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot type into the terminal");
  }
  return sent;
}

std::string PtySession::Arrow(char direction) {
  std::lock_guard lock(mutex_);
  return std::string(log_.application_cursor_keys() ? "\x1bO" : "\x1b[") + direction;
}

std::size_t PtySession::ChunkCount() {
  std::lock_guard lock(mutex_);
  return log_.chunks().size();
}

std::optional<std::size_t> PtySession::WaitForText(std::string_view text, std::size_t from_chunk,
                                                   double timeout_ms) {
  std::unique_lock lock(mutex_);
  std::optional<std::size_t> found;
  // The predicate runs before the first wait, so text already in the log returns at once; on a
  // timeout found stays empty.
  arrived_.wait_until(lock, Deadline(timeout_ms), [&] {
    found = log_.FindText(text, from_chunk);
    return found.has_value();
  });
  return found;
}

// Each new chunk moves the end of the quiet period. With quiet_ms 50 and the last chunk at 100 ms
// the wait aims for 150; a chunk at 140 moves that to 190. Before any output the quiet counts from
// start_time_. The caller is not told whether quiet or the timeout ended the wait.
void PtySession::WaitQuiet(double quiet_ms, double timeout_ms) {
  Clock::time_point give_up = Deadline(timeout_ms);
  std::unique_lock lock(mutex_);
  for (;;) {
    Clock::time_point last =
        log_.chunks().empty() ? start_time_ : log_.chunks().back().time;
    Clock::time_point quiet_until =
        last + std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double, std::milli>(quiet_ms));
    Clock::time_point now = Clock::now();
    if (now >= quiet_until || now >= give_up) return;
    arrived_.wait_until(lock, std::min(quiet_until, give_up));
  }
}

OutputLog PtySession::Snapshot() {
  std::lock_guard lock(mutex_);
  return log_;
}

// CPU time of the whole child process, all threads together, or NaN when its clock cannot be read.
double PtySession::CpuSeconds() {
  clockid_t clock_id;
  timespec used{};
  if (clock_getcpuclockid(pid_, &clock_id) != 0 || clock_gettime(clock_id, &used) != 0) {
    return std::nan("");
  }
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

std::vector<ThreadCpu> PtySession::ThreadCpuSeconds() {
  std::vector<ThreadCpu> threads;
  const double tick_s = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  // With the error code given, a task folder that cannot be opened yields no iterations and so an
  // empty list.
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
    std::ifstream stat_file(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // "tid (name) state ppid ...": the name may hold blanks and parentheses,
    // so the fields are counted from the last ')'. utime and stime are the
    // 12th and 13th fields after it.
    std::size_t name_begin = stat.find('(');
    std::size_t name_end = stat.rfind(')');
    if (name_begin == std::string::npos || name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    double ticks = 0;
    // Fields 1 to 11 are read only to be passed over. With 100 ticks a second, a utime of 3 and a
    // stime of 1 add up to 4 ticks, or 0.04 s.
    for (int index = 1; index <= 13 && fields >> field; ++index) {
      if (index >= 12) ticks += std::atof(field.c_str());
    }
    threads.push_back(ThreadCpu{task.path().filename().string(),
                                stat.substr(name_begin + 1, name_end - name_begin - 1),
                                ticks * tick_s});
  }
  return threads;
}

// "name 30 ms, name 0 ms": what each thread spent between the two readings.
std::string ThreadCpuSpent(const std::vector<ThreadCpu>& before,
                           const std::vector<ThreadCpu>& after) {
  std::string spent;
  // Walks the later reading: a thread started in between counts from zero, and one that ended in
  // between is left out.
  for (const ThreadCpu& thread : after) {
    double before_s = 0;
    for (const ThreadCpu& earlier : before) {
      if (earlier.tid == thread.tid) before_s = earlier.cpu_s;
    }
    if (!spent.empty()) spent += ", ";
    // Adding 0.5 before the cut to int rounds to the nearest millisecond: 29.6 becomes 30.1 and
    // prints as 30.
    spent += thread.name + " " + std::to_string(int((thread.cpu_s - before_s) * 1000 + 0.5)) +
             " ms";
  }
  return spent;
}

ExitResult PtySession::WaitExit(double timeout_ms) {
  ExitResult result;
  Clock::time_point give_up = Deadline(timeout_ms);
  int status = 0;
  pid_t done = 0;
  // wait4 returns 0 while the child still runs, and fills in its resource usage when it reaps it.
  while ((done = wait4(pid_, &status, WNOHANG, &result.usage)) == 0 && Clock::now() < give_up) {
    usleep(2000);
  }
  if (done == 0) {
    // Out of time: exited stays false, and the blocking wait4 still collects the usage.
    kill(pid_, SIGKILL);
    done = wait4(pid_, &status, 0, &result.usage);
  } else {
    result.exited = true;
  }
  reaped_ = true;
  if (done == pid_ && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (done == pid_ && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string ProgramPath(int argc, char** argv) {
  std::string program;
  for (int i = 1; i < argc && program.empty(); ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--")) {
      // For "--runs 5 ./tgp" this steps over the 5, so ./tgp is taken as the program.
      ++i;  // every option takes a value
    } else {
      program = arg;
    }
  }
  if (program.empty()) {
    // Benchmarks are built in <build>/bench/program, the program in <build>.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    program = (self.parent_path() / ".." / ".." / "tgp").lexically_normal().string();
  }
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s: no program to run at %s (build it, or give its path)\n", argv[0],
                 program.c_str());
    std::exit(2);
  }
  // The session runs the program from a fresh folder of its own, where a
  // path relative to here would name nothing.
  return std::filesystem::absolute(program).lexically_normal().string();
}

// The name is compared whole, dashes included, and the first match wins. The loop stops one short
// of the end, so a trailing option without a value gives the fallback; a value that is not a
// number gives 0.
int IntOption(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  }
  return fallback;
}
