#!/usr/bin/env bash
# Starts the game installed in the chroot ROOT under PREFIX as the menu entry does, through
# `pairs-deck play --bundled`, on the display the caller's environment names (the host's X server,
# reached through its abstract socket). The program path the end-to-end player adds after these
# arguments is its own view of the game, and not used.
#   chroot_game.sh ROOT PREFIX [IGNORED...]
set -euo pipefail
root=$1 prefix=$2
exec chroot "$root" /usr/bin/env -i DISPLAY="$DISPLAY" HOME=/root XDG_RUNTIME_DIR=/tmp \
  LANG=C.UTF-8 PATH=/usr/bin:/bin "$prefix/bin/pairs-deck" play --bundled
