#pragma once
// Starting the companion program: executed directly from the current
// directory, no shell and no search path, with the program's environment
// and the standard descriptors as they are.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// The file to execute for a bare name: it is looked up in the current
// directory only ("HNTRUN.COM" becomes "./HNTRUN.COM"); a name that holds a
// slash stays as it is.
std::string ChildFilePath(std::string_view path);

// True when `file` is a regular file this process may execute. Checked
// before the terminal is handed over, so that a missing program shows
// nothing at all.
bool IsRunnable(const std::string& file);

// Forks and executes `file` with argv {argv0} in a child that has every
// signal disposition at its default. Returns the child's id, or nothing when
// no process could be made. A child whose exec fails ends with 127.
std::optional<pid_t> StartChild(const std::string& file, const std::string& argv0);

// True once the child has ended (and has been reaped). Never blocks.
bool ChildEnded(pid_t child);
