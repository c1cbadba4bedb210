#!/bin/sh
# Runs a test program in an accessibility session of its own, as a desktop with a screen reader
# has one: called under xvfb-run and dbus-run-session (with the tests' session bus, which
# starts no service of the machine's), it starts the accessibility bus on that private session
# bus and has the toolkit speak on it, on X.
set -eu
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "no $launcher (package at-spi2-core)" >&2; exit 1; }
# A home and XDG folders of the session's own, as its bus is.
home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
"$launcher" --launch-immediately --a11y=1 &
bus=$!
trap 'kill "$bus" 2>/dev/null || true; rm -rf "$home"' EXIT
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
