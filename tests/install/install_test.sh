#!/usr/bin/env bash
# Usage: install_test.sh CHECK BUILD_DIR STAGE
# Stage installs BUILD_DIR into STAGE (DESTDIR, prefix /usr); every other check looks at STAGE.
set -euo pipefail
check=$1 build=$2 stage=$3
usr=$stage/usr

fail() { echo "FAIL: $*" >&2; exit 1; }

case $check in
Stage)
  rm -rf "$stage"
  DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
  ;;

FileList)
  expected=(
    usr/bin/melvaro
    usr/bin/melvaro-cli
    usr/share/applications/melvaro.desktop
    usr/share/doc/melvaro/readme.txt
    usr/share/icons/hicolor/128x128/apps/melvaro.png
    usr/share/icons/hicolor/16x16/apps/melvaro.png
    usr/share/icons/hicolor/22x22/apps/melvaro.png
    usr/share/icons/hicolor/24x24/apps/melvaro.png
    usr/share/icons/hicolor/256x256/apps/melvaro.png
    usr/share/icons/hicolor/32x32/apps/melvaro.png
    usr/share/icons/hicolor/48x48/apps/melvaro.png
    usr/share/icons/hicolor/64x64/apps/melvaro.png
    usr/share/icons/hicolor/scalable/apps/melvaro.svg
    usr/share/man/man1/melvaro-cli.1.gz
    usr/share/man/man1/melvaro.1.gz
    usr/share/metainfo/org.example.melvaro.metainfo.xml
  )
  actual=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
  if [ "$actual" != "$want" ]; then
    diff <(echo "$want") <(echo "$actual") >&2 || true
    fail "the installed files differ from the list (< expected, > installed)"
  fi
  for program in melvaro melvaro-cli; do
    [ -x "$usr/bin/$program" ] || fail "$program is not executable"
  done
  ;;

DesktopEntry)
  desktop-file-validate "$usr/share/applications/melvaro.desktop" || fail "desktop-file-validate"
  # The entry starts the installed program and names the installed picture.
  grep -qx 'Exec=melvaro' "$usr/share/applications/melvaro.desktop" || fail "Exec is not melvaro"
  grep -qx 'Icon=melvaro' "$usr/share/applications/melvaro.desktop" || fail "Icon is not melvaro"
  ;;

Metainfo)
  appstreamcli validate --no-net "$usr/share/metainfo/org.example.melvaro.metainfo.xml" ||
    fail "appstreamcli validate"
  grep -q '<launchable type="desktop-id">melvaro.desktop</launchable>' \
    "$usr/share/metainfo/org.example.melvaro.metainfo.xml" || fail "the metadata does not launch melvaro.desktop"
  grep -q '<screenshot type="default">' "$usr/share/metainfo/org.example.melvaro.metainfo.xml" ||
    fail "no screenshot in the metadata"
  ;;

ManPages)
  for page in melvaro melvaro-cli; do
    file=$usr/share/man/man1/$page.1.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$file" 2>/dev/null)
    grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
    grep -Eq "^ +$page +- " <<<"$text" || fail "$page.1 does not name $page"
  done
  # Every command of melvaro-cli's usage has its place in the manual.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$usr/share/man/man1/melvaro-cli.1.gz" 2>/dev/null)
  for command in $("$usr/bin/melvaro-cli" --help | awk '/^Commands:/{on=1; next} on && /^  [a-z]/{print $1}'); do
    grep -q "^       $command " <<<"$text" || fail "melvaro-cli.1 does not describe '$command'"
  done
  ;;

Pictures)
  # Each PNG is the size its folder names (width and height from the PNG header).
  for png in "$usr"/share/icons/hicolor/*x*/apps/melvaro.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    side=${size%x*}
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
      awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$width" = "$side" ] && [ "$height" = "$side" ] || fail "$png is ${width}x$height"
  done
  cmp -s "$usr/share/icons/hicolor/scalable/apps/melvaro.svg" "$(dirname "$0")/../../dist/melvaro.svg" ||
    fail "the installed SVG is not the program's picture"
  ;;

Settings)
  # The installed program, its folder read-only (for root too: no write bit), keeps its settings
  # in the user's folder; with its folder writable, beside itself. --help names the file in use
  # and the guide it found, and writes nothing.
  scratch=$(mktemp -d)
  trap 'chmod u+w "$usr/bin"; rm -rf "$scratch"' EXIT
  chmod a-w "$usr/bin"
  help=$(XDG_CONFIG_HOME=$scratch/config HOME=$scratch/home "$usr/bin/melvaro" --help)
  grep -qx "Settings file: $scratch/config/melvaro/melvaro.ini" <<<"$help" || fail "read-only: $help"
  grep -qx "User guide:    $usr/share/doc/melvaro/readme.txt" <<<"$help" || fail "guide: $help"
  help=$(unset XDG_CONFIG_HOME; HOME=$scratch/home "$usr/bin/melvaro" --help)
  grep -qx "Settings file: $scratch/home/.config/melvaro/melvaro.ini" <<<"$help" || fail "no XDG: $help"
  chmod u+w "$usr/bin"
  help=$(XDG_CONFIG_HOME=$scratch/config "$usr/bin/melvaro" --help)
  grep -qx "Settings file: $usr/bin/melvaro.ini" <<<"$help" || fail "writable: $help"
  [ -z "$(ls -A "$scratch")" ] || fail "--help made files: $(ls -A "$scratch")"
  [ ! -e "$usr/bin/melvaro.ini" ] || fail "--help wrote beside the program"
  "$usr/bin/melvaro" --version | grep -qx 'Melvaro 1.2.0.0' || fail "--version"
  ;;

*)
  fail "unknown check $check"
  ;;
esac
