#include "console/input/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/core/clock.h"
#include "support/test_names.h"

namespace {

using Codes = std::vector<std::uint8_t>;

struct RawCase {
  const char* name;
  KeyBuffer buffer;
};

void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

class RawModesTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawModesTest, TurnOffEchoFlowControlAndLineEditing) {
  termios cooked{};
  cooked.c_iflag = ICRNL | IXON | IXOFF | BRKINT | ISTRIP | IUTF8;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  cooked.c_cflag = CS7 | PARENB | CREAD;
  const termios raw = RawSettingsOf(cooked, GetParam().buffer);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF), 0u);             // Ctrl+S, Ctrl+Q are bytes
  EXPECT_EQ(raw.c_iflag & (ICRNL | ISTRIP | BRKINT), 0u);  // Enter stays 13
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // Output is curses' business and stays as it was.
  EXPECT_EQ(raw.c_oflag, cooked.c_oflag);
  EXPECT_NE(raw.c_iflag & IUTF8, 0u);
  EXPECT_NE(raw.c_cflag & CREAD, 0u);
}

INSTANTIATE_TEST_SUITE_P(Buffers, RawModesTest,
                         ::testing::Values(RawCase{"Shared", KeyBuffer::kShared},
                                           RawCase{"Own", KeyBuffer::kOwn}),
                         RowName());

TEST(TerminalInput, WithItsOwnBufferNoKeyMakesASignal) {
  termios cooked{};
  cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  const termios raw = RawSettingsOf(cooked, KeyBuffer::kOwn);
  EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO | IEXTEN), 0u);  // Ctrl+C, Ctrl+Z are bytes
}

TEST(TerminalInput, WithASharedBufferCtrlCAloneMakesASignalAndFlushesNothing) {
  termios cooked{};
  cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  cooked.c_cc[VINTR] = 0x18;  // a user's own Ctrl+X
  cooked.c_cc[VQUIT] = 0x1c;
  cooked.c_cc[VSUSP] = 0x1a;
  const termios raw = RawSettingsOf(cooked, KeyBuffer::kShared);
  EXPECT_EQ(raw.c_lflag & (ISIG | NOFLSH), static_cast<tcflag_t>(ISIG | NOFLSH));
  EXPECT_EQ(raw.c_cc[VINTR], 3);
  EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
}

// Key bytes arrive through a pipe in place of the terminal. With the
// program's own buffer every byte there is read at each wait.
class TerminalInputPipe : public ::testing::Test {
 protected:
  explicit TerminalInputPipe(KeyBuffer buffer = KeyBuffer::kOwn) : buffer_(buffer) {}
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    input_.emplace(fds_[0], buffer_);
  }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Codes TakeAll() {
    Codes codes;
    while (input_->HasCode()) codes.push_back(input_->TakeCode());
    return codes;
  }

  // What is still in the pipe, unread by the input; reads it out.
  std::string Unread() {
    int count = 0;
    if (ioctl(fds_[0], FIONREAD, &count) != 0 || count == 0) return {};
    std::string bytes(static_cast<std::size_t>(count), '\0');
    if (read(fds_[0], bytes.data(), bytes.size()) != count) return "(short read)";
    return bytes;
  }

  KeyBuffer buffer_;
  int fds_[2] = {-1, -1};
  std::optional<TerminalInput> input_;
};

TEST_F(TerminalInputPipe, KeysQueueInTypingOrderAcrossReads) {
  Type("ab\x1b[B");
  ASSERT_TRUE(input_->ReadWanted(0));
  Type("\rz");
  ASSERT_TRUE(input_->ReadWanted(1000));
  EXPECT_EQ(TakeAll(), (Codes{'a', 'b', 0, 80, 13, 'z'}));
  EXPECT_FALSE(input_->EscDeadlineNs().has_value());
  // Nothing there: returns at once, nothing queued.
  ASSERT_TRUE(input_->ReadWanted(2000));
  EXPECT_FALSE(input_->HasCode());
}

TEST_F(TerminalInputPipe, LoneEscWaitsItsTimeoutFromTheLastByte) {
  const std::int64_t read_ns = 5 * kNsPerMs;
  Type("x\x1b");
  ASSERT_TRUE(input_->ReadWanted(read_ns));
  EXPECT_EQ(TakeAll(), Codes{'x'});
  ASSERT_TRUE(input_->EscDeadlineNs().has_value());
  EXPECT_EQ(*input_->EscDeadlineNs(), read_ns + 25 * kNsPerMs);
  input_->CheckEscTimeout(read_ns + 25 * kNsPerMs - 1);  // a nanosecond short
  EXPECT_FALSE(input_->HasCode());
  input_->CheckEscTimeout(read_ns + 25 * kNsPerMs);
  EXPECT_EQ(TakeAll(), Codes{27});
  EXPECT_FALSE(input_->EscDeadlineNs().has_value());
}

TEST_F(TerminalInputPipe, SequenceCompletedBeforeTheTimeoutIsOneKey) {
  Type("\x1b");
  ASSERT_TRUE(input_->ReadWanted(0));
  Type("OA");
  ASSERT_TRUE(input_->ReadWanted(20 * kNsPerMs));
  input_->CheckEscTimeout(60 * kNsPerMs);
  EXPECT_EQ(TakeAll(), (Codes{0, 72}));
}

TEST_F(TerminalInputPipe, CtrlCIsNotedNotQueuedAndDiscardEmptiesTheQueue) {
  Type("q\x03w");
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_TRUE(input_->BreakRead());
  input_->DiscardCodes();
  EXPECT_FALSE(input_->HasCode());
  EXPECT_TRUE(input_->BreakRead());
}

// The user's suspend key, as found, is the one the program reads as an
// order to stop; none where the user's keys make no signals, or where it
// would be Ctrl+C.
struct SuspendCase {
  const char* name;
  tcflag_t lflag;
  cc_t found_suspend;
  cc_t kept;
};

void PrintTo(const SuspendCase& c, std::ostream* out) { *out << c.name; }

class SuspendKeyTest : public ::testing::TestWithParam<SuspendCase> {};

TEST_P(SuspendKeyTest, IsTheUsersAsFound) {
  const SuspendCase& c = GetParam();
  termios found{};
  found.c_lflag = c.lflag | ICANON | ECHO;
  found.c_cc[VSUSP] = c.found_suspend;
  found.c_cc[VINTR] = 0x18;
  EXPECT_EQ(SuspendKeyOf(found), c.kept);
  // The driver never makes it a signal: the program reads it.
  EXPECT_EQ(RawSettingsOf(found, KeyBuffer::kShared).c_cc[VSUSP], _POSIX_VDISABLE);
}

INSTANTIATE_TEST_SUITE_P(
    Found, SuspendKeyTest,
    ::testing::Values(SuspendCase{"CtrlZ", ISIG, 0x1a, 0x1a},
                      SuspendCase{"TheUsersOwnCtrlY", ISIG, 0x19, 0x19},
                      SuspendCase{"NoneSet", ISIG, _POSIX_VDISABLE, _POSIX_VDISABLE},
                      SuspendCase{"KeysMakeNoSignals", 0, 0x1a, _POSIX_VDISABLE},
                      SuspendCase{"CtrlCTheProgramsInterrupt", ISIG, 0x03, _POSIX_VDISABLE}),
    RowName());

// Read, the suspend key is noted once and is no key; the keys around it
// stay in order, and an extended key whose scan code has its value is
// still that key.
TEST_F(TerminalInputPipe, TheSuspendKeyIsNotedNotQueued) {
  input_->SetSuspendKey(0x1a);
  Type("a\x1a" "b");
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(TakeAll(), (Codes{'a', 'b'}));
  EXPECT_TRUE(input_->TakeSuspendRead());
  EXPECT_FALSE(input_->TakeSuspendRead());
  // Another suspend key: Ctrl+Z is a key again, and 'K' (75, the scan code
  // of Left) is the one taken.
  input_->SetSuspendKey('K');
  Type("\x1a\x1b[DK");
  ASSERT_TRUE(input_->ReadWanted(1000));
  EXPECT_EQ(TakeAll(), (Codes{26, 0, 75}));
  EXPECT_TRUE(input_->TakeSuspendRead());
}

TEST_F(TerminalInputPipe, WithoutASuspendKeyCtrlZIsAKey) {
  Type("\x1a");
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(TakeAll(), Codes{26});
  EXPECT_FALSE(input_->TakeSuspendRead());
}

TEST_F(TerminalInputPipe, LongPasteLosesNothing) {
  std::string paste;
  for (int i = 0; i < 20000; ++i) paste += static_cast<char>('a' + i % 26);
  Codes expected(paste.begin(), paste.end());
  // Pipes hold 64 KiB, so the whole paste fits before the read.
  Type(paste);
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(TakeAll(), expected);
}

TEST_F(TerminalInputPipe, ClosedTerminalIsReportedAsGone) {
  Type("k");
  close(fds_[1]);
  fds_[1] = -1;
  // What came before the end still counts; the end shows on the next read.
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(TakeAll(), Codes{'k'});
  EXPECT_FALSE(input_->ReadWanted(0));
}

// The terminal's queue as the keyboard buffer: bytes are read only while a
// key is wanted and no code is queued, and only those of the next key.
class SharedBufferPipe : public TerminalInputPipe {
 protected:
  SharedBufferPipe() : TerminalInputPipe(KeyBuffer::kShared) {}
};

TEST_F(SharedBufferPipe, NothingIsReadUntilAKeyIsWanted) {
  Type("ab");
  EXPECT_FALSE(input_->WantsBytes());
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_FALSE(input_->HasCode());
  EXPECT_EQ(Unread(), "ab");
}

struct NextKeyCase {
  const char* name;
  const char* typed;
  Codes codes;
  const char* left;  // in the terminal's queue after the read
};

void PrintTo(const NextKeyCase& c, std::ostream* out) { *out << c.name; }

class SharedBufferNextKey : public SharedBufferPipe,
                            public ::testing::WithParamInterface<NextKeyCase> {};

TEST_P(SharedBufferNextKey, IsReadWholeAndTheRestStaysInTheQueue) {
  const NextKeyCase& c = GetParam();
  Type(c.typed);
  input_->SetReading(true);
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(TakeAll(), c.codes);
  EXPECT_EQ(Unread(), c.left);
  EXPECT_FALSE(input_->EscDeadlineNs().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SharedBufferNextKey,
    ::testing::Values(
        NextKeyCase{"Letter", "ab", {'a'}, "b"},
        NextKeyCase{"EnterBeforeAnArrow", "\r\x1b[A", {13}, "\x1b[A"},
        NextKeyCase{"Arrow", "\x1b[Dx", {0, 75}, "x"},
        NextKeyCase{"ApplicationArrow", "\x1bOC\r", {0, 77}, "\r"},
        NextKeyCase{"ModifiedKey", "\x1b[1;5Ax", {0, 72}, "x"},
        NextKeyCase{"Character", "\xc3\xa9z", {130}, "z"},
        // Bytes that come to no key are read through to the next key.
        NextKeyCase{"ReportsBeforeAKey", "\x1b[?1;2c\x1b[M !!qz", {'q'}, "z"},
        // The second Esc ends the first and begins a key, read whole too.
        NextKeyCase{"EscThenAltX", "\x1b\x1bxy", {27, 0, 45}, "y"}),
    RowName());

TEST_F(SharedBufferPipe, TypeAheadComesOneKeyAtATimeInTypingOrder) {
  Type("ab\x1b[B\rz");
  input_->SetReading(true);
  for (const Codes& key : {Codes{'a'}, Codes{'b'}, Codes{0, 80}, Codes{13}, Codes{'z'}, Codes{}}) {
    ASSERT_TRUE(input_->ReadWanted(0));
    EXPECT_EQ(TakeAll(), key);
  }
}

TEST_F(SharedBufferPipe, NothingMoreIsReadWhileACodeIsQueued) {
  Type("\x1b[Ax");
  input_->SetReading(true);
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(input_->TakeCode(), 0);
  EXPECT_FALSE(input_->WantsBytes());
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(TakeAll(), Codes{72});
  EXPECT_EQ(Unread(), "x");
}

TEST_F(SharedBufferPipe, TheRestOfAKeyBegunIsReadWhenNoKeyIsWanted) {
  input_->SetReading(true);
  Type("\x1b[");
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_FALSE(input_->HasCode());
  input_->SetReading(false);
  EXPECT_TRUE(input_->WantsBytes());
  Type("Aq");
  ASSERT_TRUE(input_->ReadWanted(10 * kNsPerMs));
  EXPECT_EQ(TakeAll(), (Codes{0, 72}));
  EXPECT_FALSE(input_->WantsBytes());
  EXPECT_EQ(Unread(), "q");
}

TEST_F(SharedBufferPipe, ALoneEscWaitsItsTimeoutFromItsRead) {
  Type("x\x1b");
  input_->SetReading(true);
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(TakeAll(), Codes{'x'});
  EXPECT_FALSE(input_->EscDeadlineNs().has_value());  // the Esc is not read yet
  const std::int64_t read_ns = 40 * kNsPerMs;
  ASSERT_TRUE(input_->ReadWanted(read_ns));
  ASSERT_TRUE(input_->EscDeadlineNs().has_value());
  EXPECT_EQ(*input_->EscDeadlineNs(), read_ns + 25 * kNsPerMs);
  input_->CheckEscTimeout(read_ns + 25 * kNsPerMs - 1);
  EXPECT_FALSE(input_->HasCode());
  input_->CheckEscTimeout(read_ns + 25 * kNsPerMs);
  EXPECT_EQ(TakeAll(), Codes{27});
}

// Seen waiting in the queue at a wake-up, a byte has been there since: its
// Esc timeout runs from then, not from its read.
TEST_F(SharedBufferPipe, AnEscSeenQueuedLongBeforeItsReadIsEscAtOnce) {
  const std::int64_t seen_ns = 100 * kNsPerMs;
  Type("\x1b");
  input_->NoteQueued(seen_ns);
  int queued = 0;
  ASSERT_EQ(ioctl(fds_[0], FIONREAD, &queued), 0);
  EXPECT_EQ(queued, 1) << "noting reads nothing";
  input_->SetReading(true);
  const std::int64_t read_ns = 2000 * kNsPerMs;
  ASSERT_TRUE(input_->ReadWanted(read_ns));
  ASSERT_TRUE(input_->EscDeadlineNs().has_value());
  EXPECT_EQ(*input_->EscDeadlineNs(), seen_ns + 25 * kNsPerMs);
  input_->CheckEscTimeout(read_ns);
  EXPECT_EQ(TakeAll(), Codes{27});
}

struct QueuedCase {
  const char* name;
  // Typed, then noted queued at the time beside it, in turn.
  std::vector<std::pair<std::string, int>> typed_seen_ms;
  bool forget_before_last = false;  // others read the terminal before the last
  int read_ms;
  std::optional<int> deadline_ms;  // after the read
  Codes codes;                     // after the read and CheckEscTimeout at read_ms
};

void PrintTo(const QueuedCase& c, std::ostream* out) { *out << c.name; }

class SharedBufferQueued : public SharedBufferPipe,
                           public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(SharedBufferQueued, TheEscTimeoutRunsFromTheFirstWakeUpThatSawTheByte) {
  const QueuedCase& c = GetParam();
  for (std::size_t i = 0; i < c.typed_seen_ms.size(); ++i) {
    const auto& [bytes, seen_ms] = c.typed_seen_ms[i];
    if (c.forget_before_last && i + 1 == c.typed_seen_ms.size()) {
      Unread();  // read by someone else
      input_->ForgetQueued();
    }
    Type(bytes);
    input_->NoteQueued(seen_ms * kNsPerMs);
  }
  input_->SetReading(true);
  const std::int64_t read_ns = c.read_ms * kNsPerMs;
  ASSERT_TRUE(input_->ReadWanted(read_ns));
  if (c.deadline_ms) {
    ASSERT_TRUE(input_->EscDeadlineNs().has_value());
    EXPECT_EQ(*input_->EscDeadlineNs(), *c.deadline_ms * kNsPerMs);
  } else {
    EXPECT_FALSE(input_->EscDeadlineNs().has_value());
  }
  input_->CheckEscTimeout(read_ns);
  EXPECT_EQ(TakeAll(), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedBufferQueued,
    ::testing::Values(
        // Typed just now: it waits its 25 ms from when it was seen.
        QueuedCase{"EscJustTyped", {{"\x1b", 1000}}, false, 1010, 1025, {}},
        // The rest of a sequence in the queue behind it continues it, however
        // late it was seen: only a queue with nothing after the Esc decides.
        QueuedCase{"SequenceSeenInPieces", {{"\x1b", 100}, {"[A", 900}}, false, 2000, {},
                   {0, 72}},
        // What others read leaves nothing noted: a new Esc is new.
        QueuedCase{"EscAfterOthersRead", {{"\x1b", 100}, {"\x1b", 900}}, true, 910, 925, {}}),
    RowName());

// Fewer bytes queued than noted: others have read some, unseen, and what
// was noted says no more which byte is which.
TEST_F(SharedBufferPipe, FewerBytesThanNotedAreNotedAfresh) {
  Type("\x1b\x1b");
  input_->NoteQueued(100 * kNsPerMs);
  char taken = 0;
  ASSERT_EQ(read(fds_[0], &taken, 1), 1);
  input_->NoteQueued(900 * kNsPerMs);
  input_->SetReading(true);
  ASSERT_TRUE(input_->ReadWanted(910 * kNsPerMs));
  ASSERT_TRUE(input_->EscDeadlineNs().has_value());
  EXPECT_EQ(*input_->EscDeadlineNs(), 925 * kNsPerMs);
}

TEST_F(SharedBufferPipe, LongPasteLosesNothing) {
  std::string paste;
  for (int i = 0; i < 20000; ++i) paste += i % 7 == 0 ? "\x1b[C" : std::string(1, static_cast<char>('a' + i % 26));
  Type(paste);
  input_->SetReading(true);
  Codes codes;
  int reads = 0;
  for (;;) {
    ASSERT_TRUE(input_->ReadWanted(0));
    if (!input_->HasCode()) break;
    ++reads;
    const Codes key = TakeAll();
    codes.insert(codes.end(), key.begin(), key.end());
  }
  Codes expected;
  for (int i = 0; i < 20000; ++i) {
    if (i % 7 == 0) {
      expected.insert(expected.end(), {0, 77});
    } else {
      expected.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
  }
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(reads, 20000);  // one key a read
}

TEST_F(SharedBufferPipe, ClosedTerminalIsReportedAsGoneWhenAKeyIsWanted) {
  Type("k");
  close(fds_[1]);
  fds_[1] = -1;
  input_->SetReading(true);
  ASSERT_TRUE(input_->ReadWanted(0));
  EXPECT_EQ(TakeAll(), Codes{'k'});
  EXPECT_FALSE(input_->ReadWanted(0));
}

// Waits until `fd` has bytes to read; false after 5 s.
bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 5000) == 1 && (ready.revents & POLLIN) != 0;
}

TEST(SharedBufferTerminal, DiscardEmptiesTheTerminalsQueueToo) {
  int master_fd = -1, slave_fd = -1;
  ASSERT_EQ(openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr), 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(slave_fd, &settings), 0);
  const termios raw = RawSettingsOf(settings, KeyBuffer::kShared);
  ASSERT_EQ(tcsetattr(slave_fd, TCSANOW, &raw), 0);
  TerminalInput input(slave_fd, KeyBuffer::kShared);
  input.SetReading(true);
  ASSERT_EQ(write(master_fd, "abc", 3), 3);
  ASSERT_TRUE(Readable(slave_fd));
  ASSERT_TRUE(input.ReadWanted(0));
  ASSERT_TRUE(input.HasCode());
  input.DiscardCodes();
  EXPECT_FALSE(input.HasCode());
  pollfd ready{slave_fd, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0) << "keys left in the terminal";
  // Typing goes on as before.
  ASSERT_EQ(write(master_fd, "d", 1), 1);
  ASSERT_TRUE(Readable(slave_fd));
  ASSERT_TRUE(input.ReadWanted(0));
  ASSERT_TRUE(input.HasCode());
  EXPECT_EQ(input.TakeCode(), 'd');
  close(slave_fd);
  close(master_fd);
}

// On a pseudo-terminal of a child process's own, in the raw mode for the
// buffer that the terminal can have: which one, the bytes read, and whether
// SIGINT arrived, for `typed` written to the master side.
std::string TypeOnTerminal(bool controlling, const std::string& typed) {
  int master_fd = -1, slave_fd = -1;
  if (openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0) return "no pseudo-terminal";
  int ready_pipe[2], report_pipe[2];
  if (pipe(ready_pipe) != 0 || pipe(report_pipe) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(master_fd);
    setsid();
    if (controlling) ioctl(slave_fd, TIOCSCTTY, 0);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    const KeyBuffer buffer = KeyBufferFor(slave_fd);
    termios settings{};
    tcgetattr(slave_fd, &settings);
    const termios raw = RawSettingsOf(settings, buffer);
    tcsetattr(slave_fd, TCSANOW, &raw);
    [[maybe_unused]] ssize_t written = write(ready_pipe[1], "r", 1);
    std::string report = buffer == KeyBuffer::kShared ? "shared:" : "own:";
    char byte = 0;
    while (byte != typed.back() && Readable(slave_fd) && read(slave_fd, &byte, 1) == 1) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(byte));
      report += hex;
    }
    sigset_t pending;
    sigpending(&pending);
    report += sigismember(&pending, SIGINT) == 1 ? ", SIGINT" : ", no SIGINT";
    written = write(report_pipe[1], report.data(), report.size());
    _exit(0);
  }
  close(slave_fd);
  close(ready_pipe[1]);
  close(report_pipe[1]);
  char ready = 0;
  std::string report;
  if (read(ready_pipe[0], &ready, 1) == 1 &&
      write(master_fd, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size())) {
    char buffer[256];
    ssize_t count = 0;
    while ((count = read(report_pipe[0], buffer, sizeof buffer)) > 0) report.append(buffer, count);
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(ready_pipe[0]);
  close(report_pipe[0]);
  close(master_fd);
  return report;
}

struct SignalCase {
  const char* name;
  bool controlling;
  const char* report;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class CtrlCOnTheTerminal : public ::testing::TestWithParam<SignalCase> {};

// Ctrl+Z and Ctrl+\ are bytes either way. On the controlling terminal Ctrl+C
// is SIGINT and the keys before it stay; on another it is a byte, since
// there the driver would signal no one.
TEST_P(CtrlCOnTheTerminal, IsASignalOnlyWhereItReachesTheProgram) {
  EXPECT_EQ(TypeOnTerminal(GetParam().controlling, "a\x1a\x1c\x03" "b"), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CtrlCOnTheTerminal,
    ::testing::Values(SignalCase{"Controlling", true, "shared: 61 1a 1c 62, SIGINT"},
                      SignalCase{"NotControlling", false, "own: 61 1a 1c 03 62, no SIGINT"}),
    RowName());

}  // namespace
