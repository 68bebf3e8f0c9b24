#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/, writes seed corpora, replays the
# saved regressions and runs every target for a while.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     default: 60 seconds, every target
#
# Targets run side by side, one process each; logs, corpora and crash files
# go to build-fuzz/. Environment: FUZZ_BUILD (build folder), FUZZ_JOBS
# (workers per target, libFuzzer's -fork; default 1), FUZZ_KNOWN (findings
# already reported, by tag, that the fuzzing runs look past; the saved
# reproducers are always replayed strictly; default: none). Tags:
#   central-signature  a central record read without its signature
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(dir_reader archive_add archive_replace mask_match book_pages journal_reader input_encoding input_fb2 input_epub)
build="${FUZZ_BUILD:-$root/build-fuzz}"
jobs="${FUZZ_JOBS:-1}"
known="${FUZZ_KNOWN:-}"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build"

rm -rf "$build/seeds"
python3 "$here/make_seeds.py" "$build/seeds"
python3 "$here/make_input_seeds.py" "$build/seeds"

max_len() {
  case "$1" in
    dir_reader|archive_add|archive_replace) echo 16384 ;;
    mask_match) echo 1024 ;;
    journal_reader) echo 8192 ;;
    book_pages) echo 70000 ;;
    input_encoding|input_fb2|input_epub) echo 65536 ;;
  esac
}

# Memory: the largest picture the input stage decodes takes under 300 MB
# with the sanitizers' overhead; a decoder that sizes its buffers by what a
# file claims (a GIF frame of 65535x32767 on a 10x10 screen: 2 GB) stops here.
common=(-rss_limit_mb=1536 -malloc_limit_mb=512 -timeout=10)
status=0

# Saved reproducers first: each must now run clean.
for target in "${targets[@]}"; do
  dir="$here/regressions/$target"
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    if "$build/fuzz_$target" "${common[@]}" -runs=0 "$dir"/* >"$build/regressions-$target.log" 2>&1; then
      echo "regressions $target: pass"
    else
      echo "regressions $target: FAIL (see $build/regressions-$target.log)"
      status=1
    fi
  fi
done

[ -z "$known" ] || echo "looking past known findings: $known"
# The targets' scratch folders; a crashing process leaves its own behind.
scratch="$build/scratch"
rm -rf "$scratch"
mkdir -p "$scratch"
pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  extra=()
  [ "$jobs" -gt 1 ] && extra=(-fork="$jobs")
  TMPDIR="$scratch" ZANDORA_FUZZ_KNOWN="$known" "$build/fuzz_$target" "${common[@]}" "${extra[@]}" -max_len="$(max_len "$target")" \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "$build/seeds/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done

for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then result=ok; else result=FOUND; status=1; fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$build/$target.log" | tail -1 || true)"
  printf '%-12s %-6s runs=%s %s corpus=%s\n' "$target" "$result" "${runs:-?}" "$cov" \
    "$(ls "$build/corpus/$target" | wc -l)"
  if [ "$result" = FOUND ]; then
    ls "$build/artifacts/$target/" | sed 's/^/    artifact: /'
    grep -a -m1 -A12 -E 'ERROR: |PROPERTY BROKEN|deadly signal|Timeout|out-of-memory' "$build/$target.log" | sed 's/^/    /' || true
  fi
done
rm -rf "$scratch"
exit $status
