#!/usr/bin/env bash
# Measures the game's start-up against a minimal Qt window under Xvfb: the time from process
# start to the first fully painted frame, resident memory, and wake-ups while idle.
#
#   bench/startup.sh [--runs N] [--idle SECONDS]     (defaults: 15 runs, 5 s of idling)
#
# Runs build/pairs on the bundled deck (assets/pictures.bmp, a board of 5 rows of 8 cards of
# 100 pixels) and build/minimal_window alternately, N times each, through build/first_frame,
# which watches the window's damage and reads its pixels back. The game's frame is complete when
# the first card's top-left corner and the four corners of the last card's black frame show, and
# the last card's inside is painted; the minimal window's when its image's blue top-left and
# orange bottom-right corners show. Build first: cmake --build build (or scripts/setup test).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=15
idle=5
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    *) echo "usage: bench/startup.sh [--runs N] [--idle SECONDS]" >&2; exit 2 ;;
  esac
done

for program in pairs minimal_window first_frame; do
  if [[ ! -x build/$program ]]; then
    echo "build/$program is missing: build first (cmake --build build)" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/pairs-startup.XXXXXX)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own with a white root window: nothing the probes look for shows before the
# programs paint it.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset QT_QPA_PLATFORM
for number in $(seq 90 140); do
  [[ -e /tmp/.X$number-lock ]] && continue
  Xvfb ":$number" -screen 0 1280x1024x24 -noreset -nolisten tcp -wr >/dev/null 2>&1 &
  server=$!
  export DISPLAY=:$number
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  xdpyinfo >/dev/null 2>&1 && break
  kill "$server" 2>/dev/null
  server=
done
if [[ -z $server ]]; then
  echo "could not start Xvfb" >&2
  exit 1
fi

mkdir "$work/game"
cp assets/pictures.bmp "$work/game/pictures.bmp"

black=000000
white=ffffff
# Offsets from the window's bottom-right corner (-1 is the last pixel) of the 800 x 500 board.
game_probes=(
  --probe 0,-500,$black           # the first card's top-left corner
  --probe -100,-100,$black        # the last card's frame: columns 700 and 798, rows 400 and 497
  --probe -2,-100,$black
  --probe -100,-3,$black
  --probe -2,-3,$black
  --probe -50,-50,"!$white"       # the last card's inside, filled with the window's colour
)
minimal_probes=(
  --probe 0,-400,3366cc           # the image's blue top-left and orange bottom-right corners
  --probe -1,-1,cc6633
  --probe -101,-101,3366cc
  --probe -100,-100,cc6633
)

measure() {  # name, folder, program, probes...
  local name=$1 folder=$2 program=$3
  shift 3
  local line
  line=$(cd "$folder" && "$root/build/first_frame" "$@" --idle $((idle * 1000)) \
    -- "$root/build/$program" 2>/dev/null) || {
    echo "$name: $line" >&2
    exit 1
  }
  echo "$name $line" >>"$work/results"
  printf '  %-8s %s\n' "$name" "$line"
}

echo "$runs interleaved runs of each, $idle s of idling each (display $DISPLAY):"
for run in $(seq "$runs"); do
  measure pairs "$work/game" pairs "${game_probes[@]}"
  measure minimal "$work" minimal_window "${minimal_probes[@]}"
done

# The median of one key=value field over one program's runs.
median() {  # name, key
  awk -v name="$1" -v key="$2" '$1 == name {
      for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == key) print kv[2] } }' \
    "$work/results" | sort -g | awk '{ v[NR] = $1 } END {
      if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maximum() {  # name, key
  awk -v name="$1" -v key="$2" '$1 == name {
      for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == key) print kv[2] } }' \
    "$work/results" | sort -g | tail -1
}

game_ms=$(median pairs first_frame_ms)
minimal_ms=$(median minimal first_frame_ms)
game_rss=$(median pairs rss_kib)
minimal_rss=$(median minimal rss_kib)
game_wakeups=$(maximum pairs idle_wakeups)
minimal_wakeups=$(maximum minimal idle_wakeups)
game_cpu=$(maximum pairs idle_cpu_ms)
minimal_cpu=$(maximum minimal idle_cpu_ms)

verdict() {  # value, budget
  awk -v v="$1" -v b="$2" 'BEGIN { print (v <= b ? "within" : "OVER") " budget " b }'
}
time_ratio=$(awk -v a="$game_ms" -v b="$minimal_ms" 'BEGIN { printf "%.3f", a / b }')
rss_ratio=$(awk -v a="$game_rss" -v b="$minimal_rss" 'BEGIN { printf "%.3f", a / b }')

echo
echo "Medians of $runs interleaved runs under Xvfb; wake-ups and CPU are the most of any run."
printf '%-22s %14s %14s %22s %14s\n' "" "first frame" "resident" "wake-ups in $idle s idle" "idle CPU"
row() {  # label, ms, KiB, wake-ups, CPU ms
  printf '%-22s %11.1f ms %10.1f MiB %22s %11.2f ms\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN { print k / 1024 }')" "$4" "$5"
}
row "pairs" "$game_ms" "$game_rss" "$game_wakeups" "$game_cpu"
row "minimal Qt window" "$minimal_ms" "$minimal_rss" "$minimal_wakeups" "$minimal_cpu"
echo
echo "start-up, pairs / minimal:  $time_ratio  ($(verdict "$time_ratio" 1.15))"
echo "resident, pairs / minimal:  $rss_ratio  ($(verdict "$rss_ratio" 1.10))"
echo "idle wake-ups of pairs:     $game_wakeups  ($(verdict "$game_wakeups" 0))"
