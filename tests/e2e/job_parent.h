#pragma once
// A shell prefix that runs its arguments as a job of their own, as a
// job-control shell would: in a process group of its own that has the
// terminal's foreground, executed only once it has it. The parent waits for
// it and ends with its status (128 + the signal that ended it). The job's
// group is not orphaned (its parent is in the same session, in another
// group), so a stopped program can be continued.
inline constexpr const char* kRunAsAJob = R"(perl -MPOSIX -e '
$SIG{TTOU} = "IGNORE";
pipe(my $ready, my $go) or die;
my $job = fork() // die;
if ($job == 0) {
  close $go;
  setpgid(0, 0);
  sysread($ready, my $byte, 1);
  $SIG{TTOU} = "DEFAULT";
  exec @ARGV or exit 127;
}
close $ready;
setpgid($job, $job);
tcsetpgrp(0, $job);
close $go;
waitpid($job, 0);
my $status = $?;
tcsetpgrp(0, getpgrp());
exit(($status & 127) ? 128 + ($status & 127) : $status >> 8);
' )";
