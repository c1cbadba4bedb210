#!/usr/bin/env bash
# Measures the game's start-up against a minimal Qt window under Xvfb, as a desktop runs them
# (with a session bus) and without a bus: the time from process start to the first fully
# painted frame, the instructions executed up to that frame, resident memory, and wake-ups while
# idle.
#
#   bench/startup.sh [--runs N] [--idle SECONDS]     (defaults: 15 runs, 5 s of idling)
#
# Runs build/pairs on the bundled deck (assets/pictures.bmp, a board of 5 rows of 8 cards of
# 100 pixels) and build/minimal_window (and, for reference, the same at the board's size, with
# the bus) through build/first_frame, which watches the window's damage and reads its pixels
# back. The game's frame is complete when the first card's top-left
# corner and the four corners of the last card's black frame show, and the last card's inside is
# painted; the minimal window's when its image's blue top-left and orange bottom-right corners
# show. One round runs each program with the bus, then each without; N rounds in turn, so every
# ratio comes from runs interleaved in time. Wake-ups are counted over the idle time in every run
# with the bus and in the first run without it.
#
# The bus is a private session bus of our own (dbus-daemon --session), as a desktop session
# has; the programs talk to it at start-up (a global menu, the accessibility bus) whether or not
# anything answers. One warm-up run of each program, not counted, fills the file caches.
#
# Instructions: each program runs once more per bus setting under callgrind, counting every
# thread from the process's first instruction (the dynamic loader's included) to the return of
# the window's first backing-store flush, the call that hands the first frame to the display.
# Build first: cmake --build build (or scripts/setup test).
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
for tool in dbus-daemon valgrind; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: install the test packages (scripts/setup test)" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/pairs-startup.XXXXXX)
server=
bus_pid=
cleanup() {
  [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own with a white root window: nothing the probes look for shows before the
# programs paint it.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
# A display is taken while the server named in its lock file runs; a killed server's lock is
# taken over by the new server.
display_held() {  # number
  local lock=/tmp/.X$1-lock pid
  [[ -e $lock ]] || return 1
  pid=$(tr -d ' \n' <"$lock" 2>/dev/null)
  [[ ! $pid =~ ^[0-9]+$ ]] || [[ -d /proc/$pid ]]
}
for number in $(seq 90 140); do
  display_held "$number" && continue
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

# The session bus: its address goes only to the runs that have a bus.
dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
  3>"$work/bus-address" 4>"$work/bus-pid"
bus_pid=$(<"$work/bus-pid")
bus_address=$(<"$work/bus-address")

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

# The minimal window at the size of the game's board, for reference: the same naive program with
# an 800 x 500 image.
board_probes=(
  --probe 0,-500,3366cc
  --probe -1,-1,cc6633
  --probe -101,-101,3366cc
  --probe -100,-100,cc6633
)

# Runs one program through first_frame, with or without the bus; prints its line. The program
# board_window is minimal_window at the board's size.
run() {  # program, bus|nobus, idle ms, first_frame options..., [-- wrapper...]
  local program=$1 bus=$2 idle_ms=$3
  shift 3
  local folder=$work probes=("${minimal_probes[@]}") command=("$root/build/$program")
  case $program in
    pairs)
      folder=$work/game
      probes=("${game_probes[@]}")
      ;;
    board_window)
      probes=("${board_probes[@]}")
      command=("$root/build/minimal_window" 800x500)
      ;;
  esac
  local environment=(env -u DBUS_SESSION_BUS_ADDRESS)
  [[ $bus == bus ]] && environment=(env DBUS_SESSION_BUS_ADDRESS="$bus_address")
  (cd "$folder" && "${environment[@]}" "$root/build/first_frame" "${probes[@]}" \
    --idle "$idle_ms" "$@" "${command[@]}" 2>/dev/null)
}

measure() {  # name, program, bus|nobus, idle ms
  local name=$1 program=$2 bus=$3 idle_ms=$4 line
  line=$(run "$program" "$bus" "$idle_ms" --) || {
    echo "$name $bus: $line" >&2
    exit 1
  }
  echo "$name-$bus $line" >>"$work/results"
  printf '  %-8s %-6s %s\n' "$name" "$bus" "$line"
}

# The instructions of one program to the end of its first frame, counted once under callgrind.
# The frame shows before the flush has returned; the settling time lets it return, and write the
# first dump, before the program is ended.
count() {  # name, program, bus|nobus
  local name=$1 program=$2 bus=$3 line
  line=$(run "$program" "$bus" 0 --settle 2000 --timeout 120000 -- valgrind --tool=callgrind \
    --dump-after='QBackingStore::flush*' --callgrind-out-file="$work/callgrind.$name-$bus" \
    "$root/build/$program" 2>/dev/null) || {
    echo "$name $bus under callgrind: $line" >&2
    exit 1
  }
  # The first dump holds everything up to the end of the first flush.
  local instructions
  instructions=$(awk '/^summary:/ { print $2 }' "$work/callgrind.$name-$bus.1")
  echo "$name-$bus instructions=$instructions" >>"$work/results"
  printf '  %-8s %-6s instructions=%s\n' "$name" "$bus" "$instructions"
}

echo "Warming up: one uncounted run of each, with the bus (display $DISPLAY)"
run pairs bus 0 -- >/dev/null
run minimal_window bus 0 -- >/dev/null

echo "$runs rounds; $idle s of idling in each run with the bus and the first without:"
for round in $(seq "$runs"); do
  bus_less_idle=0
  ((round == 1)) && bus_less_idle=$((idle * 1000))
  measure pairs pairs bus $((idle * 1000))
  measure minimal minimal_window bus $((idle * 1000))
  measure board board_window bus 0
  measure pairs pairs nobus "$bus_less_idle"
  measure minimal minimal_window nobus "$bus_less_idle"
done

echo "Instructions to the first frame, under callgrind:"
for bus in bus nobus; do
  count pairs pairs "$bus"
  count minimal minimal_window "$bus"
done

# The values of one key=value field over one program's runs, one a line.
values() {  # name, key
  awk -v name="$1" -v key="$2" '$1 == name {
      for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == key) print kv[2] } }' \
    "$work/results"
}
median() {  # name, key; - when no run measured it
  values "$1" "$2" | sort -g | awk '{ v[NR] = $1 } END {
      if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maximum() {  # name, key; the most of the runs that measured it
  values "$1" "$2" | sort -g | tail -1
}
ratio() {  # a, b
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}
verdict() {  # value, budget
  awk -v v="$1" -v b="$2" 'BEGIN { print (v <= b ? "within" : "OVER") " budget " b }'
}

echo
echo "Medians of $runs interleaved rounds under Xvfb; wake-ups and CPU are the most of any run"
echo "that idled; instructions from one run under callgrind."
printf '%-26s %14s %14s %16s %22s %12s\n' "" "first frame" "resident" "instructions" \
  "wake-ups in $idle s idle" "idle CPU"
row() {  # label, name, [noidle: the runs did not idle]
  local wakeups=- cpu=-
  if [[ ${3:-} != noidle ]]; then
    wakeups=$(maximum "$2" idle_wakeups)
    cpu="$(maximum "$2" idle_cpu_ms) ms"
  fi
  printf '%-26s %11.1f ms %10.1f MiB %16s %22s %12s\n' "$1" "$(median "$2" first_frame_ms)" \
    "$(awk -v k="$(median "$2" rss_kib)" 'BEGIN { print k / 1024 }')" \
    "$(median "$2" instructions)" "$wakeups" "$cpu"
}
row "pairs, session bus" pairs-bus
row "minimal Qt window, bus" minimal-bus
row "the same, board-sized, bus" board-bus noidle
row "pairs, no bus" pairs-nobus
row "minimal Qt window, no bus" minimal-nobus

echo
for bus in bus nobus; do
  label="with a session bus"
  [[ $bus == nobus ]] && label="without a bus"
  time_ratio=$(ratio "$(median pairs-$bus first_frame_ms)" "$(median minimal-$bus first_frame_ms)")
  instruction_ratio=$(ratio "$(median pairs-$bus instructions)" "$(median minimal-$bus instructions)")
  rss_ratio=$(ratio "$(median pairs-$bus rss_kib)" "$(median minimal-$bus rss_kib)")
  wakeups=$(maximum pairs-$bus idle_wakeups)
  echo "$label:"
  if [[ $bus == bus ]]; then
    board_rss=$(median board-bus rss_kib)
    board_rss_ratio=$(ratio "$(median pairs-bus rss_kib)" "$board_rss")
    echo "  start-up, pairs / minimal:      $time_ratio  ($(verdict "$time_ratio" 1.00))"
    echo "  instructions, pairs / minimal:  $instruction_ratio"
    echo "  resident, pairs / minimal:      $rss_ratio"
    echo "  idle wake-ups of pairs:         $wakeups  ($(verdict "$wakeups" 0))"
    echo "  against the minimal window at the board's size (800 x 500), which keeps its image"
    echo "  beside the backing store as the game keeps its surface:"
    echo "    resident, pairs / board-sized:   $board_rss_ratio  ($(verdict "$board_rss_ratio" 1.03))"
    echo "    start-up, pairs / board-sized:   $(ratio "$(median pairs-bus first_frame_ms)" "$(median board-bus first_frame_ms)")"
    echo "    resident, board-sized / minimal: $(ratio "$board_rss" "$(median minimal-bus rss_kib)")"
  else
    echo "  start-up, pairs / minimal:      $time_ratio"
    echo "  instructions, pairs / minimal:  $instruction_ratio"
    echo "  resident, pairs / minimal:      $rss_ratio"
    echo "  idle wake-ups of pairs:         $wakeups"
  fi
done
