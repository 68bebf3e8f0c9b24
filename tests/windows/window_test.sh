#!/usr/bin/env bash
# The window of the Windows build (zandora-window-shot.exe, the same window
# as zandora.exe) under wine on Xvfb: it converts the sample book through
# its controls and its picture is taken from the screen, as on Linux.
#   window_test.sh SHOT.exe OUTPUT.png TEMPLATE
# Skipped (exit 77) when wine, Xvfb or the Windows build is not there.
set -euo pipefail
shot=$1 output=$2 template=$3
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v wine > /dev/null || ! command -v Xvfb > /dev/null || [ ! -f "$shot" ]; then
  echo "window_test: no wine, no Xvfb or no Windows build of the window (make windows); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
wine cmd /c exit
# Cyrillic labels want a Windows font with Cyrillic letters in the prefix
# (Debian's fonts-wine), and the frame's buttons their Marlett font.
if [ -f /usr/share/wine/fonts/tahoma.ttf ]; then
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf /usr/share/wine/fonts/marlett.ttf \
    "$WINEPREFIX/drive_c/windows/Fonts/"
fi
# wine's own desktop in a window: it draws Windows' frames, and the picture
# of the screen the program takes sees them (under an X window manager the
# program's view of the screen is black).
rm -f "$output"
ZANDORA_SHOT_EMULATOR="wine explorer /desktop=Zandora,1024x768" ZANDORA_SHOT_PLATFORM=windows ZANDORA_SHOT_NO_WM=1 \
  "$here/../gui/window_shot.sh" "$shot" "$output" "$template"
