#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file lands where the desktop
# looks for it, that the desktop entry starts the game beside its deck, and that a staged
# (DESTDIR) install and one to a relative prefix still name the folders in use.
#   install_test.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/pairs install.XXXXXX")  # a space, as in real home folders
trap 'rm -rf "$work"' EXIT

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for program in pairs pairs-deck; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program is missing or not executable"
done
cmp "$source/assets/pictures.bmp" "$prefix/share/pairs/pictures.bmp" ||
  fail "share/pairs/pictures.bmp is not the default deck"
cmp "$source/assets/icon.png" "$prefix/share/icons/hicolor/32x32/apps/pairs.png" ||
  fail "the icon is not in share/icons/hicolor/32x32/apps"

entry="$prefix/share/applications/pairs.desktop"
[[ -f $entry ]] || fail "share/applications/pairs.desktop is missing"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
for line in "Exec=\"$prefix/bin/pairs\"" "Path=$prefix/share/pairs" "Icon=pairs"; do
  grep -Fqx "$line" "$entry" || fail "the entry lacks the line: $line"
done

# The installed tool, in the folder the entry starts the game in, finds the deck playable.
line=$(cd "$prefix/share/pairs" && "$prefix/bin/pairs-deck" check)
[[ $line == "pictures.bmp: 20 pictures of 100x100 -> 5 rows x 8 columns, 20 pairs, board 800 x 500" ]] ||
  fail "the installed deck checks as: $line"

stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /opt/pairs >/dev/null
[[ -f $stage/opt/pairs/share/pairs/pictures.bmp ]] || fail "DESTDIR: the deck is not staged"
grep -Fqx "Path=/opt/pairs/share/pairs" "$stage/opt/pairs/share/applications/pairs.desktop" ||
  fail "DESTDIR: the entry does not name the final folder"

# A relative prefix counts from the folder cmake --install runs in, for the entry too.
(cd "$work" && cmake --install "$build" --prefix relative >/dev/null)
grep -Fqx "Path=$work/relative/share/pairs" "$work/relative/share/applications/pairs.desktop" ||
  fail "relative prefix: the entry does not name the absolute folder"

echo "installed and checked in $prefix"
