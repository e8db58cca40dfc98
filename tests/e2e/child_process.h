#pragma once
// The processes the sound tests start beside the program: servers, buses,
// daemons and the tools that ask them, each stopped by its own id.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "test_user.h"

// Starts `args` with standard input on /dev/null and its output where
// given (-1: /dev/null), with `environment` (NAME=value) added to this
// process's environment in the child alone, as `user` where one is given.
pid_t Spawn(const std::vector<std::string>& args, int stdout_fd, int stderr_fd,
            const std::optional<TestUser>& user = std::nullopt,
            const std::vector<std::string>& environment = {});

// Waits for `pid` (none: -1 or 0) to end; true when it exited with 0.
bool ExitsWithZero(pid_t pid);

// Runs `args`, with `environment` added, to its end; true when it exits
// with 0.
bool Succeeds(const std::vector<std::string>& args,
              const std::vector<std::string>& environment = {});

// Ends `pid` with SIGTERM, then SIGKILL if it has not gone within
// `grace_ms`.
void StopProcess(pid_t pid, int grace_ms = 1000);
