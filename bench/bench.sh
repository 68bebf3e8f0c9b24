#!/usr/bin/env bash
# make bench: builds Release in build-bench/ (with the template reader when
# its compilers are installed), makes the inputs and prints the table of
# bench/convert_bench.py.   bench/bench.sh [REPS]   (default 5)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
reps="${1:-5}"
build="${BENCH_BUILD:-$root/build-bench}"
reader=OFF
command -v ecj >/dev/null && command -v javac >/dev/null && reader=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANDORA_GUI=OFF \
  -DZANDORA_TESTS=OFF -DZANDORA_READER=$reader >/dev/null
cmake --build "$build" --target zandora-cli bench_floor >/dev/null
[ "$reader" = ON ] && cmake --build "$build" --target reader_template >/dev/null
template="$build/bin/Zandora.dat"
work="$(mktemp -d "${TMPDIR:-/tmp}/zandora-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
if [ ! -f "$template" ]; then
  mkdir -p "$work/jar/zandora"
  head -c 9000 /dev/urandom >"$work/jar/zandora/Veldo.class"
  template="$work/Zandora.dat"
  (cd "$work/jar" && zip -q -r "$template" .)
fi
echo "template: $(basename "$template") ($(stat -c %s "$template") bytes); $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC')"
python3 "$here/convert_bench.py" "$build/bin" "$template" "$work" "$reps"
