# Sourced by a script that runs the program in a tmux server of its own
# beside a scratch folder: sets `work` (the folder), `socket` (the server's
# name, from the script's own name and pid) and `socket_path`, and removes
# the server, its socket and the folder however the script ends.
#   source scripts/scratch_tmux.sh NAME
work=$(mktemp -d)
socket="tgp-$1-$$"
socket_path=""
scratch_tmux_cleanup() {
  tmux -L "$socket" kill-server 2> /dev/null || true
  # tmux leaves its socket behind when the server is killed.
  if [[ -n "$socket_path" ]]; then rm -f "$socket_path"; fi
  rm -rf "$work"
}
trap scratch_tmux_cleanup EXIT
