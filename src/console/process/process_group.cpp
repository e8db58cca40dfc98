#include "console/process/process_group.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct StatFields {
  char state;
  pid_t parent;
  pid_t group;
};

// From /proc/<pid>/stat: the state, the parent and the process group,
// which follow the command name (in parentheses, and it may hold any
// character, parentheses too).
bool ReadStat(const char* pid_name, StatFields& fields) {
  const std::string path = std::string("/proc/") + pid_name + "/stat";
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "re"),
                                                            &std::fclose);
  if (!file) return false;
  char line[512];
  const std::size_t length = std::fread(line, 1, sizeof line - 1, file.get());
  line[length] = '\0';
  const std::string text(line, length);
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return false;
  int parent = 0;
  int group = 0;
  char state = 0;
  if (std::sscanf(text.c_str() + name_end + 1, " %c %d %d", &state, &parent, &group) != 3) {
    return false;
  }
  fields = {state, parent, group};
  return true;
}

// A member of `group` whose parent is `parent` keeps the group from being
// orphaned when that parent is in the same session and in another group.
bool SupportedBy(pid_t parent, pid_t group, pid_t session) {
  if (parent <= 0) return false;
  const pid_t parent_group = getpgid(parent);
  return parent_group >= 0 && parent_group != group && getsid(parent) == session;
}

}  // namespace

bool ProcessGroupIsOrphaned() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  // Most often the program's own parent settles it: the shell that runs it
  // as a job.
  if (SupportedBy(getppid(), group, session)) return false;
  // Otherwise any other member may: the program's parent is in its group
  // (a script run without exec), and that script's parent may be the shell.
  // Only the processes this one may see are looked at: a member hidden from
  // it (another user's, under hidepid) is taken as not there.
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
  // Cannot tell: the stop is made, and the kernel, which discards it in an
  // orphaned group, has the last word.
  if (!proc) return false;
  while (const dirent* entry = readdir(proc.get())) {
    const char* name = entry->d_name;
    if (*name < '0' || *name > '9') continue;
    StatFields fields{};
    if (!ReadStat(name, fields) || fields.group != group) continue;
    // Ended ones count no longer, as the kernel has it.
    if (fields.state == 'Z' || fields.state == 'X') continue;
    if (SupportedBy(fields.parent, group, session)) return false;
  }
  return true;
}
