#!/usr/bin/env bash
# The game shows its window when started with standard input, output or error closed, as some
# launchers and service managers start programs: the X connection must not take descriptor 0, 1
# or 2, where the toolkit's first warning would be written into it and the game would wait for
# ever. XDG_RUNTIME_DIR is left unset so that the toolkit warns at once. Each set of closed
# streams is tried several times, since the fault showed in only some of the runs.
#   tests/tools/closed_streams_test.sh build/pairs [runs for each set, 4 unless told]
set -uo pipefail
game=$(realpath "${1:?usage: closed_streams_test.sh PAIRS [RUNS]}")
runs=${2:-4}
deck=$(realpath "$(dirname "$0")/../../../assets/pictures.bmp")

work=$(mktemp -d)
server=
bus=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [[ -n $bus ]] && kill "$bus" 2>/dev/null && wait "$bus" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$deck" "$work/pictures.bmp"

# An Xvfb of our own on a display it picks itself.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
read -r -t 10 -u "$displayfd" number || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$number
unset XDG_RUNTIME_DIR

# A home, XDG folders and a session bus of the test's own: with no bus, the toolkit would have
# one autolaunched (dbus-x11) that writes into HOME and outlives the test.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.local/state
mkdir "$HOME"
exec {busfd}<> <(:)
dbus-daemon --nofork --config-file="$(dirname "$0")/../common/session_bus.conf" \
  --address="unix:dir=$work" --print-address="$busfd" 2>/dev/null {displayfd}>&- &
bus=$!
read -r -t 10 -u "$busfd" DBUS_SESSION_BUS_ADDRESS || { echo "the session bus did not start"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS

# A window comes in well under a second; the bound only tells a game that waits for ever from one
# on a loaded machine, as the other end-to-end tests' waits do. The search is asked again until
# then: one search also fails when a window it looks at (the last game's) vanishes under it.
patience=30
window_shown() {
  local game_pid=$1 deadline=$((SECONDS + patience))
  while ((SECONDS < deadline)); do
    timeout 5 xdotool search --onlyvisible --pid "$game_pid" >/dev/null 2>&1 && return 0
    kill -0 "$game_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
failed=0
for closed in "0" "1" "2" "0 1" "0 2" "1 2" "0 1 2"; do
  for ((run = 1; run <= runs; ++run)); do
    (
      cd "$work" || exit
      exec </dev/null >/dev/null 2>&1 {displayfd}>&- {busfd}>&-
      for fd in $closed; do exec {fd}>&-; done
      exec "$game"
    ) &
    game_pid=$!
    if window_shown "$game_pid"; then
      result=ok
    elif kill -0 "$game_pid" 2>/dev/null; then
      result="NO WINDOW within $patience s"
      failed=1
    else
      result="THE GAME ENDED before its window showed"
      failed=1
    fi
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    echo "closed ${closed// /,}, run $run: $result"
  done
done
exit $failed
