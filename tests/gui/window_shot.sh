#!/usr/bin/env bash
# The window on a real X server: starts Xvfb (and a window manager when one
# is installed), lets zandora-window-shot convert the sample book in the
# window and take its picture from the screen, and checks the picture.
#   window_shot.sh SHOT-PROGRAM OUTPUT.png [TEMPLATE [SCALE]]
# SCALE is Qt's scale factor (1, 1.5, 2). Skipped (exit 77) when Xvfb is not
# installed. ZANDORA_SHOT_EMULATOR runs the program under an emulator (wine,
# for the Windows build), and ZANDORA_SHOT_PLATFORM names its Qt platform
# (xcb by default); ZANDORA_SHOT_NO_WM leaves the window manager out (the
# emulator draws the frames itself).
set -euo pipefail

shot=$1
output=$2
template=${3:-}
scale=${4:-1}

if ! command -v Xvfb >/dev/null; then
  echo "window_shot: Xvfb is not installed; skipped"
  exit 77
fi

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  # Only the processes started here, by their ids.
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it listens.
# A screen with room for the window at its scale.
screen=$(python3 -c "import sys; s=float(sys.argv[1]); print(f'{int(1024*max(s,1))}x{int(768*max(s,1))}x24')" "$scale")
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 1 100); do
  display=$(tr -d '[:space:]' <"$work/display")
  if [ -n "$display" ]; then break; fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "window_shot: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$work"

if command -v openbox >/dev/null && [ -z "${ZANDORA_SHOT_NO_WM:-}" ]; then
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  # The window manager owns the screen once it has set its check window.
  for _ in $(seq 1 50); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
    sleep 0.1
  done
fi

args=("$output")
if [ -n "$template" ] && [ -f "$template" ]; then args+=("$template"); fi
# shellcheck disable=SC2086  # the emulator may be a command with words
QT_QPA_PLATFORM=${ZANDORA_SHOT_PLATFORM:-xcb} QT_SCALE_FACTOR="$scale" ${ZANDORA_SHOT_EMULATOR:-} "$shot" "${args[@]}"

# A PNG at least as large as the window's client area (720 x 560 at the
# scale), and larger in height when a window manager drew a title bar.
python3 - "$output" "$scale" "${wm_pid:+framed}" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", data[16:24])
scale = float(sys.argv[2])
print(f"window_shot: {width} x {height} at {scale}")
client = (int(720 * scale), int(560 * scale))
assert width >= client[0] and height >= client[1], "smaller than the window"
if len(sys.argv) > 3 and sys.argv[3] == "framed":
    assert height > client[1], "no frame from the window manager"
PY
