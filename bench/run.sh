#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/) and prints their tables:
#  1. a 2.5 MB cp1251 book converted end to end, beside its parts and zlib
#     alone on the same page files;
#  2. the archiver making an archive of 2,000 small files and of 20 files of
#     1 MiB, beside Info-ZIP zip -9 and Python's zipfile at level 9;
#  1b. the input stage alone beside the whole run, on a 4 MB UTF-8 book
#      and a 4 MB FB2;
#  3. a commit that replaces the first entry of a 129 MiB archive (every
#     entry behind it goes through the tail file) beside a pure append.
#
#   bench/run.sh [REPS]        default 5; BENCH_BUILD overrides the folder
#
# The template reader is the build's bin/Zandora.dat (built here when the
# reader's compilers are installed), else a small jar made with the JDK's jar.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
reps="${1:-5}"
build="${BENCH_BUILD:-$root/build-bench}"

reader=OFF
command -v ecj >/dev/null && command -v javac >/dev/null && reader=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANDORA_GUI=OFF \
  -DZANDORA_TESTS=OFF -DZANDORA_READER=$reader >/dev/null
cmake --build "$build" --target bench_convert bench_archiver bench_input >/dev/null
if [ "$reader" = ON ]; then
  cmake --build "$build" --target reader_template >/dev/null 2>&1 || echo "(the template reader did not build)"
fi
bin="$build/bin"

data="$(mktemp -d "${TMPDIR:-/tmp}/zandora-bench-XXXXXX")"
trap 'rm -rf "$data"' EXIT
python3 "$here/make_data.py" "$data"

template="$bin/Zandora.dat"
if [ ! -f "$template" ]; then
  mkdir -p "$data/jar/zandora"
  head -c 30000 /dev/urandom >"$data/jar/zandora/Reader.class"
  head -c 6000 /dev/urandom >"$data/jar/zandora/Page.class"
  template="$data/Zandora.dat"
  jar cf "$template" -C "$data/jar" zandora
  echo "template: a small jar made by jar ($(stat -c %s "$template") bytes)"
else
  echo "template: $template ($(stat -c %s "$template") bytes)"
fi
echo "machine: $(nproc) CPUs, $(uname -sr), $(date -u '+%Y-%m-%d %H:%M UTC'); $reps reps, min and median"
echo

echo "## 1. Converting a 2.5 MB book"
echo
"$bin/bench_convert" --template "$template" --reps "$reps"
echo

row() {  # name, output file, command...
  local name="$1" out="$2"
  shift 2
  read -r min median bytes < <(python3 "$here/timeit.py" "$reps" "$out" -- "$@")
  printf '| %-34s | %10s | %10s | %12s |\n' "$name" "$min" "$median" "$bytes"
}

pyzip='
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in sorted(os.listdir(src)):
        z.write(os.path.join(src, name), name)
'

echo "## 1b. The input stage: a 4 MB UTF-8 book and a 4 MB FB2"
echo
"$bin/bench_input" --template "$template" --reps "$reps"
echo

echo "## 2. Making an archive (level 9, whole process each run)"
for set in small large; do
  count=$(ls "$data/$set" | wc -l)
  size=$(du -sb "$data/$set" | cut -f1)
  echo
  echo "$set: $count files, $size bytes"
  echo
  printf '| %-34s | %10s | %10s | %12s |\n' "archiver" "min ms" "median ms" "archive bytes"
  printf '|%s|%s|%s|%s|\n' "------------------------------------" "------------" "------------" "--------------"
  out="$data/out.zip"
  row "bench_archiver add (ours)" "$out" "$bin/bench_archiver" add "$out" "$data/$set"
  row "Info-ZIP zip -9" "$out" sh -c 'cd "$1" && zip -q -9 -r "$2" .' sh "$data/$set" "$out"
  row "Python zipfile, compresslevel=9" "$out" python3 -c "$pyzip" "$data/$set" "$out"
done
echo

echo "## 3. Committing into a large archive (Open + AddByMask + Close)"
echo
echo "base: $(stat -c %s "$data/base.zip") bytes, 129 stored entries; the added file is 1 MiB of random bytes"
echo
printf '| %-34s | %10s | %10s | %12s |\n' "commit" "min ms" "median ms" "archive bytes"
printf '|%s|%s|%s|%s|\n' "------------------------------------" "------------" "------------" "--------------"
for name in first.bin extra.bin; do
  label="replace first entry (tail copy)"
  [ "$name" = extra.bin ] && label="append a new entry"
  read -r min median bytes < <("$bin/bench_archiver" commit "$data/base.zip" "$data/commit" "$name" "$reps")
  printf '| %-34s | %10s | %10s | %12s |\n' "$label" "$min" "$median" "$bytes"
done
