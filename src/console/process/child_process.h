#pragma once
// Starting the companion program: executed directly from the current
// directory, no shell and no search path, with the program's environment
// and the standard descriptors as they are.
//
// Where the program is in the foreground of its terminal, the child leads a
// process group of its own and is given the foreground, as a shell does
// with a job: Ctrl+C, Ctrl+Z and the resizes are the child's alone, and the
// program, which sees the child stop, hands the terminal back before it
// stops too, and continues the child only once the terminal is ready for it.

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

struct Child {
  pid_t pid;
  // Leads its own process group, the terminal's foreground one; otherwise
  // it shares the program's.
  bool own_group;
};

// Notes the settings of the program's own process that it is about to
// change for itself (the timer slack, as fine as it goes for its waits),
// so that the child starts with them as the program found them. Called
// before the change.
void NoteSettingsForChild();

// Forks and executes `file` with argv {argv0} in a child that has every
// signal disposition at its default and the settings noted above. Returns
// the child, or nothing when no process could be made. A child whose exec
// fails ends with 127.
std::optional<Child> StartChild(const std::string& file, const std::string& argv0);

enum class ChildState { kRunning, kStopped, kEnded };

// Never blocks; an ended child is reaped.
ChildState StateOf(const Child& child);

// Sends `signal` to the child and to everything in its process group.
void SignalChild(const Child& child, int signal);

// Continues what a stop in the child stopped: its own group, or else the
// group it shares with the program.
void ContinueChild(const Child& child);

// The program's process group is the terminal's foreground again (after a
// child that had it). Harmless when it already is, or the terminal is gone.
void TakeForeground(const Child& child);
// The child's group is the terminal's foreground again, after a stop.
void GiveForeground(const Child& child);
