// Where the user's word sends the sound: the driver SDL_AUDIODRIVER names,
// or the server PULSE_SERVER or PIPEWIRE_REMOTE names, before the speaker's
// own choice of PipeWire.

#include <gtest/gtest.h>

#include <ostream>

#include "console/speaker/driver_choice.h"
#include "support/test_names.h"

namespace {

struct ChoiceCase {
  const char* name;
  UserSoundChoice choice;
  bool pipewire;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class PipeWireWantedBy : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PipeWireWantedBy, TheUsersWordFirst) {
  EXPECT_EQ(PipeWireWanted(GetParam().choice), GetParam().pipewire);
}

const ChoiceCase kCases[] = {
    {"NothingNamed", {"", false, false}, true},
    {"PulseServerNamed", {"", true, false}, false},
    {"PipeWireRemoteNamed", {"", false, true}, true},
    // Both named: the PipeWire server is as much the user's as the other.
    {"BothServersNamed", {"", true, true}, true},
    {"PipeWireDriverNamed", {"pipewire", false, false}, true},
    {"PipeWireDriverBesidePulseServer", {"pipewire", true, false}, true},
    {"PulseAudioDriverNamed", {"pulseaudio", false, false}, false},
    {"PulseAudioDriverBesidePipeWireRemote", {"pulseaudio", false, true}, false},
    {"AlsaNamed", {"alsa", false, false}, false},
    {"DiskNamed", {"disk", false, true}, false},
};

INSTANTIATE_TEST_SUITE_P(, PipeWireWantedBy, ::testing::ValuesIn(kCases), RowName());

}  // namespace
