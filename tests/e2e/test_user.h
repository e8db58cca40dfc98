#pragma once
// The ordinary user the sound tests run the program and its sound server
// as, beside root: no privilege, so no raised priority for any thread, as on
// a desktop where nothing grants it; or with the limits a desktop's audio
// users are given, where the case is about what they get. scripts/test.sh
// creates the user.

#include <sys/types.h>

#include <optional>
#include <string>

struct TestUser {
  static constexpr char kName[] = "tgp-test";

  uid_t uid;
  gid_t gid;
  // The limits Debian's PipeWire gives the members of its group (its
  // /etc/security/limits.d/25-pw-rlimits.conf), as rtkit grants much the
  // same on other desktops: real-time priority up to 95 and a nice level
  // down to -19, for the servers' threads and the program's audio thread
  // to take. Without it the user may raise nothing.
  bool audio_limits = false;
};

// The user, when it exists.
std::optional<TestUser> FindTestUser();

// In a forked child: sets the user's limits, drops every group and becomes
// `user` for good; false when any step failed, and the child should not go
// on.
bool BecomeUser(const TestUser& user);

// Why a user cannot be given the audio limits here (raising a hard limit
// takes CAP_SYS_RESOURCE, which a container's root may lack), or nothing
// when it can.
std::optional<std::string> WhyNoAudioLimits();

// Why `user` could not run `program` (a folder on its way it may not enter,
// a file it may not execute), or nothing when it can: asked of a child that
// has become the user.
std::optional<std::string> WhyUserCannotRun(const TestUser& user, const std::string& program);
