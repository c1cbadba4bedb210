#!/bin/sh
# Runs a test program in an accessibility session of its own, as a desktop with a screen reader
# has one: called under xvfb-run and dbus-run-session, it starts the accessibility bus on that
# private session bus and has the toolkit speak on it, on X.
set -eu
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "no $launcher (package at-spi2-core)" >&2; exit 1; }
"$launcher" --launch-immediately --a11y=1 &
bus=$!
trap 'kill "$bus" 2>/dev/null || true' EXIT
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
