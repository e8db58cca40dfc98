// The console layer above the screen model: values outside 0..255 are
// run-time errors, and Ctrl-Break is acted on at the next key read or
// console write.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/core/clock.h"
#include "console/core/console.h"
#include "support/device_fixture.h"
#include "support/screen_check.h"
#include "support/test_names.h"

namespace {

using ConsoleLayerTest = DeviceTest;

// One call that must fail. The operation is a plain function pointer, so its lambda can capture
// nothing and the arguments are written out in it; operation_name and value are the pieces looked
// for in the error's message.
struct RangeCase {
  const char* call;
  void (*operation)();
  const char* operation_name;
  const char* value;
};

TEST_F(ConsoleLayerTest, ValuesOutside0To255AreRunTimeErrorsNamingOperationAndValue) {
  const RangeCase cases[] = {
      {"MoveCursor(-1, 1)", [] { MoveCursor(-1, 1); }, "MoveCursor", "-1"},
      {"MoveCursor(256, 1)", [] { MoveCursor(256, 1); }, "MoveCursor", "256"},
      {"MoveCursor(1, -1)", [] { MoveCursor(1, -1); }, "MoveCursor", "-1"},
      {"MoveCursor(1, 256)", [] { MoveCursor(1, 256); }, "MoveCursor", "256"},
      {"SetForeground(-1)", [] { SetForeground(-1); }, "SetForeground", "-1"},
      {"SetForeground(256)", [] { SetForeground(256); }, "SetForeground", "256"},
      {"SetBackground(-1)", [] { SetBackground(-1); }, "SetBackground", "-1"},
      {"SetBackground(300)", [] { SetBackground(300); }, "SetBackground", "300"},
      {"PutChar(-1)", [] { PutChar(-1); }, "PutChar", "-1"},
      {"PutChar(256)", [] { PutChar(256); }, "PutChar", "256"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.call);
    // A copy taken before the call, so that an operation which changes the screen and only then
    // reports its error is caught too.
    const ScreenModel before = Shown();
    try {
      c.operation();
      // Reached only if the call returned. The failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << "no run-time error";
    } catch (const RunTimeError& error) {
      std::string message = error.what();
      EXPECT_NE(message.find(c.operation_name), std::string::npos) << message;
      EXPECT_NE(message.find(c.value), std::string::npos) << message;
    }
    EXPECT_TRUE(Shown() == before) << "the screen changed";
  }
}

// Being in range is not the same as being on the screen: MoveCursor(0, 0) and MoveCursor(255, 255)
// name no cell, yet they must not raise an error.
TEST_F(ConsoleLayerTest, TheEndsOfTheRangeAreNoErrors) {
  EXPECT_NO_THROW(MoveCursor(0, 0));
  EXPECT_NO_THROW(MoveCursor(255, 255));
  EXPECT_NO_THROW(SetForeground(0));
  EXPECT_NO_THROW(SetForeground(255));
  EXPECT_NO_THROW(SetBackground(0));
  EXPECT_NO_THROW(SetBackground(255));
  EXPECT_NO_THROW(PutChar(0));
  EXPECT_NO_THROW(PutChar(255));
}

// Where Ctrl-Break is acted on: each of these is run with a break pending.
struct BreakCase {
  const char* name;
  void (*operation)();
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

const BreakCase kBreakPoints[] = {
    {"NextKey", [] { NextKey(); }},
    {"PutChar", [] { PutChar('x'); }},
    {"PutText", [] { PutText("xyz"); }},
    {"EndLine", [] { EndLine(); }},
    {"ClearScreen", [] { ClearScreen(); }},
};

class BreakAt : public DeviceTest, public ::testing::WithParamInterface<BreakCase> {};

// The break is already pending when the operation starts, so every row must end the same way,
// whether it would have read a key or written something.
TEST_P(BreakAt, EmptiesTheQueueWritesCaretCAndALineEndAndEndsWith255) {
  SetForeground(12);
  SetBackground(1);
  ClearScreen();
  MoveCursor(1, 2);
  PutText("before");
  MoveCursor(5, 3);
  // Four codes are queued, the pair 0, 77 among them. They must all be gone afterwards without a
  // single KeyRead event, which shows that they were thrown away and not delivered.
  Device().AddKeys(0, {'a', 0, 77, 13});
  Device().AddBreak(0);

  auto exit = RunToExit(GetParam().operation);

  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 255);
  // The bytes are '^', 'C', carriage return and line feed. The word "before" was written after the
  // last clear and still is not part of this farewell.
  EXPECT_EQ(exit->farewell, (std::vector<std::uint8_t>{94, 67, 13, 10}));
  EXPECT_EQ(Device().KeysLeft(), 0u) << "typed keys left in the queue";
  EXPECT_TRUE(Device().EventsOf(DeviceEvent::Kind::KeyRead).empty()) << "a key was handed on";
  const ScreenModel& screen = Shown();
  // The operation itself did nothing: the screen is as before, plus "^C".
  EXPECT_TRUE(TextAt(screen, 2, 1, "before", 12, 1));
  // The cursor stood at column 5, so '^' lands in column 5 and 'C' in column 6; the line end then
  // takes the cursor to column 1 of row 4.
  EXPECT_TRUE(TextAt(screen, 3, 1, "    ^C ", 12, 1));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 4);
  // The display was shown the "^C" before the end.
  EXPECT_TRUE(Device().LastPresented() == screen);
}

INSTANTIATE_TEST_SUITE_P(Operations, BreakAt, ::testing::ValuesIn(kBreakPoints),
                         RowName());

TEST_F(ConsoleLayerTest, BreakDuringTonesAndWaitsIsActedOnAtTheNextWriteNotBefore) {
  SetForeground(3);
  MoveCursor(10, 10);
  Device().AddKeys(0, {'a', 'b'});
  // Falls inside the first 500 ms wait. The clock must still reach 1000, the sum of both waits.
  Device().AddBreak(100);
  // The intro's tones: nothing written or read, so the break waits; the wait
  // is not cut short.
  EXPECT_NO_THROW({
    ToneOn(440);
    WaitMs(500);
    ToneOn(880);
    WaitMs(500);
    ToneOff();
  });
  EXPECT_EQ(Device().NowMs(), 1000);
  auto exit = RunToExit([] { PutChar('x'); });
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 255);
  EXPECT_EQ(Device().KeysLeft(), 0u);
  // The "^C" stands in the cell where the 'x' would have gone. The background is left open because
  // this test sets none.
  EXPECT_TRUE(TextAt(Shown(), 10, 10, "^C", 3, kAny));
}

TEST_F(ConsoleLayerTest, BreakWhileNextKeyWaitsEndsBeforeTheLaterKeyIsHandedOn) {
  Device().AddKeys(1000, {'k'});
  Device().AddBreak(300);
  auto exit = RunToExit([] { NextKey(); });
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 255);
  // The clock stops at the break's 300 ms, not at the key's 1000 ms, so the wait itself was ended
  // by the break.
  EXPECT_EQ(Device().NowMs(), 300);
  EXPECT_TRUE(Device().EventsOf(DeviceEvent::Kind::KeyRead).empty());
}

TEST_F(ConsoleLayerTest, WithoutBreakKeysComeInTypingOrderAndWaitUntilTyped) {
  // Codes 0 and 80 come back from two separate NextKey calls, in that order. The 13 is not due
  // before 250 ms, so KeyWaiting is false in between and the third read moves the clock to 250.
  Device().AddKeys(0, {0, 80});
  Device().AddKeys(250, {13});
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(NextKey(), 0);
  EXPECT_EQ(NextKey(), 80);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(NextKey(), 13);
  EXPECT_EQ(Device().NowMs(), 250);
}

TEST_F(ConsoleLayerTest, EveryOperationThatBlocksFirstShowsTheScreenAsItStands) {
  struct Case {
    const char* name;
    void (*operation)();
  };
  const Case cases[] = {
      {"WaitMs", [] { WaitMs(10); }},
      {"NextKey", [] { NextKey(); }},
      {"KeyWaiting", [] { KeyWaiting(); }},
      {"RunChild", [] { RunChild("HNTRUN.COM", ""); }},
      {"ExitProgram", [] { ExitProgram(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeats the fixture's set-up by hand, because all the cases run inside one test.
    SetUp();
    Device().AddKeys({'k'});
    MoveCursor(20, 10);
    // Each case draws its own name, so a picture presented by an earlier case cannot pass for this
    // one.
    PutText(c.name);
    RunToExit(c.operation);
    EXPECT_TRUE(TextAt(Device().LastPresented(), 10, 20, c.name, kAny, kAny));
  }
}

TEST_F(ConsoleLayerTest, ExitHandsOverTheCodesWrittenSinceTheLastClear) {
  PutText("gone");
  ClearScreen();
  PutText("Bye");
  EndLine();
  auto exit = RunToExit([] { ExitProgram(1); });
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 1);
  // "gone" was wiped by ClearScreen and is missing here, while EndLine adds the codes 13 and 10.
  EXPECT_EQ(exit->farewell, (std::vector<std::uint8_t>{'B', 'y', 'e', 13, 10}));
}

// Drawing takes no time of its own: a wait is measured from its call, before
// the screen is shown, and the device gets that time to count from.
TEST_F(ConsoleLayerTest, WaitCountsFromItsCallBeforeTheScreenIsShown) {
  PutText("drawn");
  const std::int64_t before_ns = MonotonicNowNs();
  WaitMs(10);
  EXPECT_GE(Device().LastWaitCalledNs(), before_ns);
  // Together the two checks demand the order test start, wait call, presentation. A call time
  // taken after presenting would break the second one.
  EXPECT_LE(Device().LastWaitCalledNs(), Device().LastPresentNs());
}

}  // namespace
