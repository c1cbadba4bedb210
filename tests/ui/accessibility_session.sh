#!/bin/sh
# Runs a test program in an accessibility session of its own, as a desktop with a screen reader
# has one: called under dbus-run-session (with the tests' session bus, which starts no service
# of the machine's), it starts an Xvfb of its own on a display number the server picks itself
# (one whose sockets are all free), then the accessibility bus on that private session bus, and
# has the toolkit speak on it, on X.
set -eu
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "no $launcher (package at-spi2-core)" >&2; exit 1; }
# A home and XDG folders of the session's own, as its bus is.
home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
server=
bus=
trap 'kill $bus $server 2>/dev/null || true; rm -rf "$home"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
server=$!
waited=0
until [ -s "$home/display" ]; do
  kill -0 "$server" 2>/dev/null || { echo "Xvfb ended before it took a display" >&2; exit 1; }
  waited=$((waited + 1))
  [ "$waited" -le 200 ] || { echo "Xvfb took no display within 10 s" >&2; exit 1; }
  sleep 0.05
done
DISPLAY=:$(cat "$home/display")
export DISPLAY
"$launcher" --launch-immediately --a11y=1 &
bus=$!
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
