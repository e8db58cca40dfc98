#pragma once
// The ordinary user the sound tests run the program and its sound server
// as, beside root: no privilege, so no raised priority for any thread, as on
// a desktop where nothing grants it; or what rtkit grants (real_time_kit.h),
// where the case is about what a desktop's user gets. It is `nobody`, which
// every Debian system has: the tests need nothing of a user's but its ids
// (its home, /nonexistent, and its shell, nologin, are never used: the
// tests give it a scratch folder as HOME and run each program directly).

#include <sys/types.h>

#include <optional>
#include <string>

struct TestUser {
  static constexpr char kName[] = "nobody";

  uid_t uid;
  gid_t gid;
};

// The user, when it exists.
std::optional<TestUser> FindTestUser();

// In a forked child: drops every group and becomes `user` for good; false
// when any step failed, and the child should not go on.
bool BecomeUser(const TestUser& user);

// Why `user` could not run `program` (a folder on its way it may not enter,
// a file it may not execute), or nothing when it can: asked of a child that
// has become the user.
std::optional<std::string> WhyUserCannotRun(const TestUser& user, const std::string& program);
