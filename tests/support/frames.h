#pragma once
// For tests that look at the screen in the middle of an animation: a device
// that forwards everything to a TestDevice and keeps a copy of the screen at
// the start of every wait and at every key read (the console shows the
// screen before each of them).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/core/console.h"
#include "support/test_device.h"
#include "screenkit/draw_state.h"
#include "support/fixture.h"

struct Frame {
  std::int64_t at_ms;  // virtual time when the wait began
  int wait_ms;
  ScreenModel screen;
};

// A code handed to the program, with the screen as it stood while it was
// being waited for.
struct KeyFrame {
  std::int64_t at_ms;
  int code;
  ScreenModel screen;
};

class FrameRecorder final : public Device {
 public:
  TestDevice& Inner() { return inner_; }
  const std::vector<Frame>& Frames() const { return frames_; }
  const std::vector<KeyFrame>& KeyFrames() const { return key_frames_; }

  void Present(const ScreenModel& screen) override {
    shown_ = screen;
    inner_.Present(screen);
  }
  void WaitMs(int duration_ms, std::int64_t called_ns) override {
    frames_.push_back({inner_.NowMs(), duration_ms, shown_});
    inner_.WaitMs(duration_ms, called_ns);
  }
  void Bell() override { inner_.Bell(); }
  void ToneOn(int freq_hz) override { inner_.ToneOn(freq_hz); }
  void ToneOff() override { inner_.ToneOff(); }
  bool KeyWaiting() override { return inner_.KeyWaiting(); }
  int NextKey() override {
    int code = inner_.NextKey();
    if (code >= 0) key_frames_.push_back({inner_.NowMs(), code, shown_});
    return code;
  }
  bool BreakPending() override { return inner_.BreakPending(); }
  void DiscardKeys() override { inner_.DiscardKeys(); }
  void SwapHandlers() override { inner_.SwapHandlers(); }
  void RunChild(std::string_view path, std::string_view args) override {
    inner_.RunChild(path, args);
  }
  [[noreturn]] void ExitProgram(int code, std::span<const std::uint8_t> farewell) override {
    inner_.ExitProgram(code, farewell);
  }
  [[noreturn]] void Fail(std::string_view message) override { inner_.Fail(message); }

 private:
  TestDevice inner_;
  ScreenModel shown_;
  std::vector<Frame> frames_;
  std::vector<KeyFrame> key_frames_;
};

// Like ConsoleTest (fresh device, zeroed DrawState), with the frames kept.
class FramedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto recorder = std::make_unique<FrameRecorder>();
    recorder_ = recorder.get();
    InstallDevice(std::move(recorder));
    DrawState = DrawStateRecord{};
  }
  TestDevice& Device() { return recorder_->Inner(); }
  const std::vector<Frame>& Frames() const { return recorder_->Frames(); }
  const std::vector<KeyFrame>& KeyFrames() const { return recorder_->KeyFrames(); }
  const ScreenModel& Shown() { return Screen(); }
  // The screen during the wait that covers virtual time `at_ms`: the wait
  // began at or before it and ends after it. Fails the test when no wait does.
  const ScreenModel& ScreenDuring(std::int64_t at_ms) {
    for (const Frame& frame : Frames())
      if (frame.at_ms <= at_ms && at_ms < frame.at_ms + frame.wait_ms) return frame.screen;
    ADD_FAILURE() << "no wait covers " << at_ms << " ms";
    static const ScreenModel kNothing;
    return kNothing;
  }
  std::vector<std::string> SoundAndWaits() { return ::SoundAndWaits(Device().Events()); }
  // The frame of the wait that begins exactly at `at_ms`, if any.
  const Frame* WaitBeginningAt(std::int64_t at_ms) const {
    for (const Frame& frame : Frames())
      if (frame.at_ms == at_ms && frame.wait_ms > 0) return &frame;
    return nullptr;
  }

 private:
  FrameRecorder* recorder_ = nullptr;
};
