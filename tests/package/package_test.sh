#!/usr/bin/env bash
# Checks the Debian package as a player's system would see it: lintian finds no error and no
# warning; it depends on no development package; unpacked into a scratch root, every file is
# where the desktop looks for it, the programs carry the packaging's hardening, the menu entry
# and the AppStream file validate and name each other, both manual pages render without a
# warning, the installed pairs-deck finds the bundled deck playable, the game opens that deck's
# board under Xvfb, and the desktop entries, started by GLib's launcher, play photos, a folder,
# the user's deck and the bundled one, and show pairs-deck's progress window, held at each moment
# of a make by the tests' preloaded library (desktop_launch_test.py).
#   package_test.sh PACKAGE.deb PRELOAD    PRELOAD: the build's libdeck_test_preload.so
set -euo pipefail
deb=$(realpath "$1")
preload=$(realpath "${2:?usage: package_test.sh PACKAGE.deb PRELOAD}")
id=io.github.pairs_game.pairs

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "== lintian $deb"
lintian --fail-on error,warning --display-info "$deb" ||
  fail "lintian reports an error or a warning"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libqt6widgets6* ]] || fail "the package does not depend on Qt's widget library"
development='(^|[ ,])[a-z0-9.+-]+-dev( |,|$)'
[[ ! $depends =~ $development ]] || fail "the package depends on a development package"

root=$(mktemp -d "${TMPDIR:-/tmp}/pairs package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"

# Every file is in one of the places the package is meant to fill, and nowhere else.
allowed='^\./usr/(games/pairs(-deck)?|share/games/pairs/pictures\.bmp'
allowed+="|share/applications/($id|pairs-photos)\.desktop|share/metainfo/$id\.metainfo\.xml"
allowed+="|share/nemo/actions/$id\.nemo_action"
allowed+="|share/icons/hicolor/([0-9]+x[0-9]+/apps/$id\.png|scalable/apps/$id\.svg)"
allowed+='|share/man/man6/pairs(-deck)?\.6\.gz|share/doc/pairs/(copyright|changelog\.gz))$'
stray=$(cd "$root" && find . -type f | grep -Ev "$allowed" || true)
[[ -z $stray ]] || fail "files outside the package's places:"$'\n'"$stray"

# The packaging's compiler and linker flags reached the build: stack protection comes from
# CXXFLAGS, immediate binding from LDFLAGS.
for program in pairs pairs-deck; do
  binary=$root/usr/games/$program
  [[ -x $binary ]] || fail "/usr/games/$program is missing or not executable"
  readelf --wide --dyn-syms "$binary" | grep __stack_chk_fail >/dev/null ||
    fail "$program: no stack protection"
  readelf --wide --dynamic "$binary" | grep BIND_NOW >/dev/null ||
    fail "$program: not bound at start-up"
done
read -ra sizes <"$(dirname "$0")/../../assets/icons/sizes"
for size in "${sizes[@]}"; do
  [[ -f $root/usr/share/icons/hicolor/${size}x$size/apps/$id.png ]] ||
    fail "no ${size}x$size icon in hicolor"
done
[[ -f $root/usr/share/icons/hicolor/scalable/apps/$id.svg ]] || fail "no scalable icon in hicolor"

entry=$root/usr/share/applications/$id.desktop
photos_entry=$root/usr/share/applications/pairs-photos.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
desktop-file-validate "$photos_entry" || fail "desktop-file-validate refuses the photos entry"
for line in "Exec=/usr/games/pairs-deck play" "Exec=/usr/games/pairs-deck play --bundled" \
  "Icon=$id"; do
  grep -Fqx "$line" "$entry" || fail "the entry lacks the line: $line"
done
for line in "Exec=/usr/games/pairs-deck play %F" "NoDisplay=true"; do
  grep -Fqx "$line" "$photos_entry" || fail "the photos entry lacks the line: $line"
done
# The photos entry opens what the AppStream file says the game handles, and nothing else.
handled=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1;|p' \
  "$root/usr/share/metainfo/$id.metainfo.xml" | tr -d '\n')
grep -Fqx "MimeType=$handled" "$photos_entry" ||
  fail "the photos entry's MimeType is not the AppStream file's media types ($handled)"
[[ -f $root/usr/share/games/pairs/pictures.bmp ]] || fail "no deck in the entry's Path"

metainfo=$root/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refuses the AppStream file"
grep -Fq "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream file does not launch the menu entry"

# The package's version is the one its release notes and manual pages give.
version=$(dpkg-deb --field "$deb" Version)
grep -Fq "<release version=\"$version\"" "$metainfo" ||
  fail "the AppStream file names no release $version"

for page in pairs pairs-deck; do
  file=$root/usr/share/man/man6/$page.6.gz
  [[ -f $file ]] || fail "no manual page $page(6)"
  zgrep -q "^\.TH .* \"pairs $version\"" "$file" || fail "$page(6) is not of pairs $version"
  complaints=$(
    export LC_ALL=C.UTF-8 MANWIDTH=80
    man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null
    zcat "$file" | groff -ww -z -man -Tutf8 2>&1
  )
  [[ -z $complaints ]] || fail "$page(6) renders with warnings:"$'\n'"$complaints"
done

line=$(cd "$root/usr/share/games/pairs" && "$root/usr/games/pairs-deck" check)
[[ $line == "pictures.bmp: 20 pictures of 100x100 -> 5 rows x 8 columns, 20 pairs"* ]] ||
  fail "the packaged deck checks as: $line"

# The packaged game opens the board of its deck in a real X window, with the packaged icon.
python3 "$(dirname "$0")/../e2e/x/pairs_e2e.py" startup "$root/usr/games/pairs" \
  "$root/usr/share/games/pairs/pictures.bmp" \
  "$root/usr/share/icons/hicolor/{size}x{size}/apps/$id.png" ||
  fail "the packaged game does not open its board"

python3 "$(dirname "$0")/../pairs-deck/desktop_launch_test.py" "$root" "$preload" ||
  fail "the desktop entries do not play as a user's desktop starts them"

echo "package checked: $deb"
