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
deck=$(realpath "$(dirname "$0")/../../assets/pictures.bmp")

work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$deck" "$work/pictures.bmp"

# An Xvfb of our own on a display it picks itself.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
read -r -t 10 -u "$displayfd" number || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$number
unset XDG_RUNTIME_DIR

failed=0
for closed in "0" "1" "2" "0 1" "0 2" "1 2" "0 1 2"; do
  for ((run = 1; run <= runs; ++run)); do
    (
      cd "$work" || exit
      exec </dev/null >/dev/null 2>&1 {displayfd}>&-
      for fd in $closed; do exec {fd}>&-; done
      exec "$game"
    ) &
    game_pid=$!
    if timeout 10 xdotool search --sync --onlyvisible --pid "$game_pid" >/dev/null 2>&1; then
      result=ok
    else
      result="NO WINDOW within 10 s"
      failed=1
    fi
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    echo "closed ${closed// /,}, run $run: $result"
  done
done
exit $failed
