#!/usr/bin/env bash
# The Debian package as a user gets it. Builds it twice with CPack, as the
# README's recipe does (Release, only what ships), each time from the
# committed sources in a folder of its own, and checks that the two are the
# same to the byte; checks its name, its version and that its dependencies
# came from dpkg-shlibdeps; has lintian check it at its most pedantic (an
# error or a warning fails); checks the hardening of both binaries; unpacks
# it with dpkg-deb and checks that the manual page in it renders without a
# warning. Then runs the unpacked program in tmux at 80x25 from a folder
# holding a copy of the unpacked companion, given an argument it ignores:
# through the intro to the title screen, into the companion and back, and
# out by "-" with exit code 1 and the line of thanks.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --tests

# shellcheck source=scripts/scratch_tmux.sh
source scripts/scratch_tmux.sh package

fail() {
  echo "package test: $*" >&2
  exit 1
}

# Builds the package from a clone of the committed sources in $work/$1.
build_package() {
  local folder=$work/$1
  git clone --quiet . "$folder/source"
  cmake -S "$folder/source" -B "$folder/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTGP_BENCHMARKS=OFF > "$folder/build.log" 2>&1 &&
    cmake --build "$folder/build" -j"$(nproc)" >> "$folder/build.log" 2>&1 &&
    cpack --config "$folder/build/CPackConfig.cmake" -B "$folder/package" >> "$folder/build.log" 2>&1 ||
    { cat "$folder/build.log" >&2; fail "the build in $1 failed"; }
}
build_package first
build_package second
packages=("$work/first/package"/*.deb)
[[ ${#packages[@]} -eq 1 && -f ${packages[0]} ]] || fail "cpack made no single .deb"
deb=${packages[0]}
echo "package: $(basename "$deb")"

# Two builds of one commit, in two folders, give the same package.
second=$work/second/package/$(basename "$deb")
if ! cmp -s "$deb" "$second"; then
  for build in first second; do
    mkdir "$work/$build/unpacked"
    dpkg-deb -R "$work/$build/package/$(basename "$deb")" "$work/$build/unpacked"
  done
  diff -r "$work/first/unpacked" "$work/second/unpacked" >&2 || true
  dpkg-deb -c "$deb" > "$work/first/list"
  dpkg-deb -c "$second" > "$work/second/list"
  diff "$work/first/list" "$work/second/list" >&2 || true
  fail "two builds of one commit gave two different packages"
fi
echo "package test: two builds are identical ($(sha256sum < "$deb" | cut -c1-16))"

# The file is named as Debian names it, from the fields inside.
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") == "${name}_${version}_${arch}.deb" ]] ||
  fail "$(basename "$deb") is not ${name}_${version}_${arch}.deb"
[[ $name == tgp && $version == *-1 ]] || fail "package $name version $version"
upstream_version=${version%-1}
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for library in libc6 libncursesw libsdl2; do
  [[ $depends == *"$library"* ]] || fail "the dependencies lack $library"
done

echo "lintian:"
lintian --pedantic -I --fail-on error,warning "$deb" 2> >(grep -v 'root privileges' >&2) ||
  fail "lintian found errors or warnings"

root="$work/root"
dpkg-deb -x "$deb" "$root"
binaries=(usr/bin/tgp usr/libexec/tgp/HNTRUN.COM)
for file in "${binaries[@]}"; do
  [[ -x "$root/$file" ]] || fail "$file is missing or not executable"
done

# The hardening, from the binaries' headers: position-independent, every
# relocation done at the start (BIND_NOW) and then read-only (GNU_RELRO),
# the stack protector's check linked in; and checked calls, which the
# compiler writes only where it cannot prove a buffer big enough, in one of
# them at least, with every compile command asking for them.
checked_calls=0
for file in "${binaries[@]}"; do
  binary=$root/$file
  readelf -hW "$binary" | grep -q 'Type: *DYN' || fail "$file is not position-independent"
  readelf -dW "$binary" | grep -q '(FLAGS_1).*PIE' || fail "$file is not a PIE executable"
  readelf -dW "$binary" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
    fail "$file is not bound at start (no BIND_NOW)"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$file has no GNU_RELRO segment"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q ' __stack_chk_fail' <<< "$symbols" || fail "$file has no stack protector"
  checked=$(grep -Ec ' __[a-z_]+_chk(@|$)' <<< "$symbols" || true)
  checked_calls=$((checked_calls + checked))
  echo "hardening: $file: PIE, BIND_NOW, GNU_RELRO, stack protector, $checked checked calls"
done
((checked_calls > 0)) || fail "no binary has a checked (fortified) call"
commands=$work/first/build/compile_commands.json
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection; do
  missing=$(grep '"command"' "$commands" | grep -cv -- "$flag" || true)
  ((missing == 0)) || fail "$missing compile commands lack $flag"
done
for file in usr/share/man/man1/tgp.1.gz usr/share/doc/tgp/copyright \
  usr/share/doc/tgp/changelog.Debian.gz usr/share/doc/tgp/README.md; do
  [[ -f "$root/$file" ]] || fail "$file is missing"
done

# The manual page: no warning from groff at its strictest, and the
# package's version in its header line.
zcat "$root/usr/share/man/man1/tgp.1.gz" > "$work/tgp.1"
groff -man -ww -z "$work/tgp.1" 2> "$work/groff.log" || fail "groff failed on the manual page"
[[ ! -s "$work/groff.log" ]] || { cat "$work/groff.log" >&2; fail "groff warned on the manual page"; }
grep -q "^\.TH TGP 1 .*\"tgp $upstream_version\"" "$work/tgp.1" ||
  fail "the manual page's header lacks version $upstream_version"

# A hint folder set up as the manual page says: a copy of the companion.
mkdir "$work/hints"
cp "$root/usr/libexec/tgp/HNTRUN.COM" "$work/hints/"
cat > "$work/tmux.conf" << 'EOF'
set -g remain-on-exit on
set -g status off
set -g default-terminal tmux-256color
EOF
# The pane's shell keeps the exit code (tmux may reap the program only a
# while after its pane is dead) and then the pane open, so that the screen
# the program left stays as it was (a dead pane's may not).
cat > "$work/pane.sh" << 'EOF'
env SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8 "$1" --help
echo "$?" > "$2.new" && mv "$2.new" "$2"
exec sleep 600
EOF
tmux -u -f "$work/tmux.conf" -L "$socket" new-session -d -s tgp -x 80 -y 25 -c "$work/hints" \
  "sh $(printf %q "$work/pane.sh") $(printf %q "$root/usr/bin/tgp") $(printf %q "$work/status")"
socket_path=$(tmux -L "$socket" display-message -p '#{socket_path}')

row() { tmux -u -L "$socket" capture-pane -p -t tgp | sed -n "$1p"; }
title_shown() { row 10 | grep -qF 'VORTELANDRIX II' && row 15 | grep -qF 'QUIT TO DOS'; }
companion_shown() { row 1 | grep -qF 'VORTELANDRIX II  -  HINTS'; }
ended() { [[ -s "$work/status" ]]; }
thanks_shown() { row 1 | grep -qF 'Thank you for using TGP'; }

# Waits up to $1 seconds for the check $2 to hold.
wait_for() {
  local seconds=$1 check=$2
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    "$check" && return 0
    sleep 0.1
  done
  echo "package test: no $check within $seconds s; the screen:" >&2
  tmux -u -L "$socket" capture-pane -p -t tgp >&2 || true
  exit 1
}

# The intro plays for about 3 s first.
wait_for 30 title_shown
tmux -L "$socket" send-keys -t tgp Right Enter
wait_for 10 companion_shown
tmux -L "$socket" send-keys -t tgp Space
wait_for 10 title_shown
tmux -L "$socket" send-keys -t tgp -
wait_for 10 ended
status=$(cat "$work/status")
if [[ $status != 1 ]]; then
  tmux -u -L "$socket" capture-pane -p -t tgp >&2 || true
  fail "the unpacked tgp ended with exit code $status, not 1"
fi
# The line is written before the program ends; tmux may show it a moment
# later.
wait_for 10 thanks_shown
echo "package test: passed"
