#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file lands where the desktop
# looks for it (programs, manual pages, deck, icons, menu entry, photos entry, AppStream file), that
# the desktop entries start the installed pairs-deck play, that it finds the bundled deck, and that a staged (DESTDIR) install and one to a relative
# prefix still name the folders in use.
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

id=io.github.pairs_game.pairs
for program in pairs pairs-deck; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program is missing or not executable"
  [[ -f $prefix/share/man/man6/$program.6 ]] || fail "share/man/man6/$program.6 is missing"
done
cmp "$source/assets/pictures.bmp" "$prefix/share/pairs/pictures.bmp" ||
  fail "share/pairs/pictures.bmp is not the default deck"

# The icon at every size, each picture as large as its folder says, and the drawing it comes from.
icons="$prefix/share/icons/hicolor"
read -ra sizes <"$source/assets/icons/sizes"
for size in "${sizes[@]}"; do
  icon="$icons/${size}x$size/apps/$id.png"
  [[ -f $icon ]] || fail "the icon is not in hicolor/${size}x$size/apps"
  read -r width height < <(python3 -c '
import struct, sys
header = open(sys.argv[1], "rb").read(24)
print(*struct.unpack(">II", header[16:24]) if header[:8] == b"\x89PNG\r\n\x1a\n" else (0, 0))
' "$icon")
  [[ "$width x $height" == "$size x $size" ]] ||
    fail "hicolor/${size}x$size/apps/$id.png is $width x $height pixels"
done
cmp "$source/assets/icons/pairs.svg" "$icons/scalable/apps/$id.svg" ||
  fail "the scalable icon is not in hicolor/scalable/apps"

entry="$prefix/share/applications/$id.desktop"
photos_entry="$prefix/share/applications/pairs-photos.desktop"
for file in "$entry" "$photos_entry"; do
  [[ -f $file ]] || fail "${file#"$prefix/"} is missing"
  desktop-file-validate "$file" || fail "desktop-file-validate refuses ${file#"$prefix/"}"
done
for line in "Exec=\"$prefix/bin/pairs-deck\" play" "Icon=$id" \
  "Exec=\"$prefix/bin/pairs-deck\" play --bundled"; do
  grep -Fqx "$line" "$entry" || fail "the entry lacks the line: $line"
done
for line in "Exec=\"$prefix/bin/pairs-deck\" play %F" "NoDisplay=true" "Icon=$id"; do
  grep -Fqx "$line" "$photos_entry" || fail "the photos entry lacks the line: $line"
done
# Photos only, never folders: the first program that claims folders becomes their opener, so no
# file installed names the folders' type. A folder is played through Nemo's action, which names
# no type.
! grep -rq 'inode/directory' "$prefix/share" || fail "an installed file claims folders"
grep -Fqx "Exec=\"$prefix/bin/pairs-deck\" play %F" "$prefix/share/nemo/actions/$id.nemo_action" ||
  fail "share/nemo/actions/$id.nemo_action does not start pairs-deck play"
# On the desktops' own defaults a double-click on a photo opens their viewer, never Pairs.
python3 "$(dirname "$0")/desktop_defaults_test.py" "$photos_entry" ||
  fail "Pairs opens photos where the desktop has a viewer"

# Software centres find the description by the entry's name.
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[[ -f $metainfo ]] || fail "share/metainfo/$id.metainfo.xml is missing"
for tag in "<id>$id</id>" "<launchable type=\"desktop-id\">$id.desktop</launchable>"; do
  grep -Fq "$tag" "$metainfo" || fail "the AppStream file lacks $tag"
done

# The installed tool, in the folder the entry starts the game in, finds the deck playable.
line=$(cd "$prefix/share/pairs" && "$prefix/bin/pairs-deck" check)
[[ $line == "pictures.bmp: 20 pictures of 100x100 -> 5 rows x 8 columns, 20 pairs, board 800 x 500" ]] ||
  fail "the installed deck checks as: $line"

# play with no photo and no deck of the user's starts the installed game beside the bundled deck.
fake_game=$(mktemp -d "$work/game.XXXXXX")
printf '#!/bin/sh\npwd >"%s/started"\n' "$fake_game" >"$fake_game/pairs"
chmod +x "$fake_game/pairs"
cp "$prefix/bin/pairs" "$fake_game/real-pairs"
cp "$fake_game/pairs" "$prefix/bin/pairs"
QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" "$prefix/bin/pairs-deck" play </dev/null >/dev/null 2>&1 ||
  fail "pairs-deck play does not start the installed game"
[[ $(cat "$fake_game/started") == "$prefix/share/pairs" ]] ||
  fail "pairs-deck play starts the game in $(cat "$fake_game/started"), not beside the bundled deck"
cp "$fake_game/real-pairs" "$prefix/bin/pairs"

stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /opt/pairs >/dev/null
[[ -f $stage/opt/pairs/share/pairs/pictures.bmp ]] || fail "DESTDIR: the deck is not staged"
grep -Fqx "Exec=/opt/pairs/bin/pairs-deck play" "$stage/opt/pairs/share/applications/$id.desktop" ||
  fail "DESTDIR: the entry does not start the final program, unquoted"
grep -Fqx "Exec=/opt/pairs/bin/pairs-deck play %F" \
  "$stage/opt/pairs/share/applications/pairs-photos.desktop" ||
  fail "DESTDIR: the photos entry does not start the final program, unquoted"

# A relative prefix counts from the folder cmake --install runs in, for the entry too.
(cd "$work" && cmake --install "$build" --prefix relative >/dev/null)
grep -Fqx "Exec=\"$work/relative/bin/pairs-deck\" play" \
  "$work/relative/share/applications/$id.desktop" ||
  fail "relative prefix: the entry does not name the absolute program"

echo "installed and checked in $prefix"
