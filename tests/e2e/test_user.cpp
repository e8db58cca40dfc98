#include "test_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

std::optional<TestUser> FindTestUser() {
  const passwd* entry = getpwnam(TestUser::kName);
  if (entry == nullptr) return std::nullopt;
  return TestUser{entry->pw_uid, entry->pw_gid};
}

bool BecomeUser(const TestUser& user) {
  // The groups first, while still allowed to change them.
  return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0 &&
         getuid() == user.uid && geteuid() == user.uid;
}

std::optional<std::string> WhyUserCannotRun(const TestUser& user, const std::string& program) {
  // Each folder on the way, then the file: the first the user is refused
  // is the one to name. The child answers with that folder's index.
  std::vector<std::filesystem::path> steps;
  for (std::filesystem::path step = std::filesystem::path(program).parent_path();
       !step.empty() && step != step.parent_path(); step = step.parent_path()) {
    steps.insert(steps.begin(), step);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (!BecomeUser(user)) _exit(255);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (access(steps[i].c_str(), X_OK) != 0) _exit(static_cast<int>(i + 1));
    }
    _exit(access(program.c_str(), X_OK) == 0 ? 0 : 254);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return "could not ask as " + std::string(TestUser::kName);
  }
  const int answer = WEXITSTATUS(status);
  if (answer == 0) return std::nullopt;
  if (answer == 255) return "could not become " + std::string(TestUser::kName);
  if (answer == 254) return program + " is not executable by " + TestUser::kName;
  return steps.at(static_cast<std::size_t>(answer - 1)).string() + " is closed to " +
         TestUser::kName;
}
