/*
 * Gives each caller of Open its own speaker that ignores every tone and stop.
 */
#include "console/speaker.h"

namespace {

class SilentSpeaker final : public Speaker {
 public:
  void ToneOn(int) override {}
  void ToneOff() override {}
  void Stop() override {}
};

}  // namespace

std::unique_ptr<Speaker> Speaker::Open() { return std::make_unique<SilentSpeaker>(); }
