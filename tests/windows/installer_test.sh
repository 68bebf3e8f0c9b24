#!/usr/bin/env bash
# The Windows installer under wine, in a prefix of its own: installed
# silently for every user and then for the present user alone, the
# installed command line converts a book with the installed template, and
# the uninstaller leaves no file, shortcut or registry entry of ours.
#   installer_test.sh SETUP.exe BOOK
# Skipped (exit 77) when wine or the installer is not there.
set -euo pipefail
setup=$1
book=$2
if ! command -v wine > /dev/null || [ ! -f "$setup" ]; then
  echo "installer_test: no wine or no installer (make windows); skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# winemenubuilder would copy the Start menu into the Linux desktop of the
# person running the test.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
wine cmd /c exit
drive=$WINEPREFIX/drive_c

fail() {
  echo "installer_test: $*" >&2
  exit 1
}

# What is on the drive and in the registry, less wine's own folders and the
# temporary folders (the uninstaller runs from a copy of itself there).
snapshot() {
  wineserver -w
  (cd "$drive" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
  grep -i -h 'zandora' "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" || true
}
before=$(snapshot)

# One install and uninstall in a mode: where the programs go, where the
# Start menu's entries go.
try_mode() {
  local mode=$1 folder=$2 menu=$3
  wine "$setup" /S "/$mode"
  wineserver -w
  local installed=$drive/$folder
  for file in zandora-cli.exe zandora.exe Zandora.dat Qt6Widgets.dll platforms/qwindows.dll README.txt \
      LICENSES/qt6-base.txt Uninstall.exe; do
    [ -f "$installed/$file" ] || fail "$mode: $folder/$file is not installed"
  done
  for link in "Zandora.lnk" "Zandora — командная строка.lnk" "Удалить Zandora.lnk"; do
    [ -f "$drive/$menu/Zandora/$link" ] || fail "$mode: no Start menu entry «$link»"
  done
  [ ! -e "$drive/users/Public/Desktop/Zandora.lnk" ] && [ -z "$(find "$drive/users" -name Zandora.lnk -path '*Desktop*')" ] ||
    fail "$mode: a desktop shortcut nobody chose"
  grep -q 'Applications\\\\zandora.exe\\\\shell\\\\open\\\\command' "$WINEPREFIX/user.reg" ||
    fail "$mode: «Открыть с помощью» is not registered"
  grep -q 'Uninstall\\\\Zandora' "$WINEPREFIX/$([ "$mode" = AllUsers ] && echo system || echo user).reg" ||
    fail "$mode: no entry in the list of programs"

  # Each program shows its icon and version in Explorer, and the installer
  # shipped them stripped.
  if command -v x86_64-w64-mingw32-windres > /dev/null; then
    for program in zandora-cli zandora; do
      resources=$(x86_64-w64-mingw32-windres -i "$installed/$program.exe" -O rc)
      grep -q 'RT_GROUP_ICON' <<< "$resources" || fail "$program.exe has no icon"
      grep -q "VALUE \"OriginalFilename\", \"$program.exe\"" <<< "$resources" || fail "$program.exe has no version"
      ! x86_64-w64-mingw32-objdump -h "$installed/$program.exe" | grep -q debug_info || fail "$program.exe is not stripped"
    done
  fi

  # The installed command line, from a folder that holds no template.
  mkdir -p "$work/books"
  cp "$book" "$work/books/Книга.txt"
  (cd "$work/books" && wine "$installed/zandora-cli.exe" -q Книга.txt < /dev/null) ||
    fail "$mode: the installed command line did not convert the book"
  [ -f "$work/books/Midlets/Kniga.jar" ] || fail "$mode: no Kniga.jar"
  unzip -tq "$work/books/Midlets/Kniga.jar" > /dev/null || fail "$mode: Kniga.jar does not test"
  rm -rf "$work/books"

  wine "$installed/Uninstall.exe" /S "/$mode"
  wineserver -w
  local after
  after=$(snapshot)
  if [ "$after" != "$before" ]; then
    diff <(echo "$before") <(echo "$after") >&2 || true
    fail "$mode: the uninstaller left the above behind"
  fi
  echo "installer_test: $mode: installed into $folder, converted, uninstalled without a trace"
}

try_mode AllUsers "Program Files/Zandora" "ProgramData/Microsoft/Windows/Start Menu/Programs"
user=${USER:-$(id -un)}
try_mode CurrentUser "users/$user/AppData/Local/Programs/Zandora" \
  "users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
