#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test, the end-to-end ones
# in tmux included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
# The sound tests run the program and its sound server as an ordinary user
# too, as well as root: tgp-test, a system user with no password, no login
# shell and no home, created once. Switching to it takes root, so as any
# other user those tests skip, and nothing is created.
if [[ $(id -u) -eq 0 ]] && ! getent passwd tgp-test > /dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin tgp-test
fi
# Under load those tests run the user's programs with what rtkit grants a
# desktop's user. polkit allows that to the user of an active login session,
# which tgp-test never has: this rule allows it to tgp-test alone.
rule=/etc/polkit-1/rules.d/60-tgp-test-realtime.rules
if [[ $(id -u) -eq 0 && -d /etc/polkit-1/rules.d && ! -e $rule ]]; then
  cat > "$rule" << 'EOF_RULE'
// tgp's sound tests run the program and its sound server as tgp-test, a
// system user with no login session: rtkit may grant it real-time
// scheduling, as it grants the user of an active session.
polkit.addRule(function(action, subject) {
  if ((action.id == "org.freedesktop.RealtimeKit1.acquire-real-time" ||
       action.id == "org.freedesktop.RealtimeKit1.acquire-high-priority") &&
      subject.user == "tgp-test") {
    return polkit.Result.YES;
  }
});
EOF_RULE
  chmod 644 "$rule"
fi
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
